#!/usr/bin/env bash
# Times `velmora-cli warp` against GDAL's gdalwarp on a ~40-megapixel scan,
# 24-bit and grey, for every method x kernel, and reports our peak memory
# against source + output + 10%.
#
#   bench/warp_vs_gdal.sh [WORKDIR]
#
# VELMORA_CLI names the tool (default: build/release/src/cli/velmora-cli,
# which should be a Release build); VELMORA_CLI_BEFORE, when set, names an
# earlier build timed beside it (the "before" column). BENCH_WIDTH and
# BENCH_HEIGHT set the scan's size (16330 x 12250 is 200 megapixels),
# BENCH_SCANS (rgb grey), BENCH_METHODS (affine polynomial grid) and
# BENCH_KERNELS (nearest bilinear bicubic) narrow the table on a busy machine. GDAL runs single-threaded with
# uncompressed output: -order 1 on the four corners beside our affine method,
# -order 2 on the lattice beside the polynomial, -tps on all points beside
# the grid (facet) method.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
cli=${VELMORA_CLI:-$here/build/release/src/cli/velmora-cli}
work=${1:-$(mktemp -d /tmp/velmora-warp-bench.XXXXXX)}
mkdir -p "$work"
[ -x "$cli" ] || { echo "no velmora-cli at $cli (cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release && cmake --build build/release --target velmora-cli)" >&2; exit 1; }
command -v gdalwarp >/dev/null || { echo "gdalwarp not found" >&2; exit 1; }

W=${BENCH_WIDTH:-7300}
H=${BENCH_HEIGHT:-5500}
PS=4.2333   # metres per output pixel: about one scan pixel

# The scans (random texture, so no kernel meets flat areas only), the control
# points, and GDAL's GCP lists, all from one small generator.
python3 - "$work" "$W" "$H" <<'PY'
import json, math, os, random, sys
work, W, H = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rnd = random.Random(7)
for name, bpp in (("rgb", 3), ("grey", 1)):
    path = os.path.join(work, f"scan_{name}.pnm")
    if os.path.exists(path):
        continue
    base = rnd.randbytes(bpp * (W + 4099))
    with open(path, "wb") as f:
        f.write(f"{'P6' if bpp == 3 else 'P5'}\n{W} {H}\n255\n".encode())
        for y in range(H):
            o = bpp * ((y * 97) % 4099)
            f.write(base[o:o + bpp * W])
# Sheet frame: slightly rotated and sheared in the scan, 7 x 6 lattice.
C, R = 7, 6
X0, X1, Y0, Y1 = 500000.0, 527000.0, 3300000.0, 3320000.0
fx, fy = 0.055 * W, 0.063 * H
def image_of(X, Y):
    u, v = (X - X0) / (X1 - X0), (Y1 - Y) / (Y1 - Y0)
    x = fx + u * (W - 2 * fx) + 18 * v + 3.0 * math.sin(3 * u + 2 * v)
    y = fy + v * (H - 2 * fy) - 12 * u + 2.5 * math.cos(2 * u - 3 * v)
    return [round(x, 3), round(y, 3)]
def ground(c, r):
    return [X0 + (X1 - X0) * c / (C - 1), Y1 - (Y1 - Y0) * r / (R - 1)]
corners = [(0, 0), (C - 1, 0), (C - 1, R - 1), (0, R - 1)]
pts = {"corners": [{"ground": ground(c, r), "image": image_of(*ground(c, r))} for c, r in corners],
       "grid": {"columns": C, "rows": R, "points": [
           {"col": c, "row": r, "ground": ground(c, r), "image": image_of(*ground(c, r))}
           for r in range(R) for c in range(C)]}}
json.dump(pts, open(os.path.join(work, "points.json"), "w"))
# GDAL's pixel/line name pixel corners; ours, pixel centres: add half a pixel.
def gcps(lst):
    return " ".join(f"-gcp {p['image'][0] + 0.5} {p['image'][1] + 0.5} {p['ground'][0]} {p['ground'][1]}" for p in lst)
open(os.path.join(work, "gcps_corners"), "w").write(gcps(pts["corners"]))
open(os.path.join(work, "gcps_grid"), "w").write(gcps(pts["grid"]["points"]))
PY

for name in rgb grey; do
    [ -f "$work/scan_$name.tif" ] || gdal_translate -q -of GTiff -co COMPRESS=NONE "$work/scan_$name.pnm" "$work/scan_$name.tif"
    for g in corners grid; do
        # shellcheck disable=SC2046
        gdal_translate -q -of VRT $(cat "$work/gcps_$g") "$work/scan_$name.tif" "$work/gcp_${name}_$g.vrt"
    done
done

timed() {  # prints "wall_seconds peak_kb cpu_seconds"
    /usr/bin/time -f "%e %M %U %S" -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" || { cat "$work/stderr.txt" >&2; return 1; }
    awk '{print $1, $2, $3 + $4}' "$work/time.txt"
}

# Wall-clock time is the goal; CPU time (user + system, ours on all cores)
# shows the work done when the machine is shared.
before=${VELMORA_CLI_BEFORE:-}
# The machine may be shared: the load beside the figures says how far to trust them.
echo "scan ${W} x ${H}; load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf "%-5s %-10s %-9s %8s %8s %8s %6s %8s %6s %8s %8s %6s %8s %8s\n" scan method kernel before_s ours_s gdal_s ratio \
    tiffcp_s ratio ours_cpu gdal_cpu ratio peak_MB limit_MB
for name in ${BENCH_SCANS:-rgb grey}; do
    bytes=$([ $name = rgb ] && echo 3 || echo 1)
    tiffcp_s=0
    if command -v tiffcp >/dev/null; then
        read -r tiffcp_s _ _ < <(timed tiffcp -c none "$work/scan_$name.tif" "$work/copy.tif")
        rm -f "$work/copy.tif"
    fi
    for method in ${BENCH_METHODS:-affine polynomial grid}; do
        case $method in
            affine) gdalopts=(-order 1); vrt=gcp_${name}_corners.vrt ;;
            polynomial) gdalopts=(-order 2); vrt=gcp_${name}_grid.vrt ;;
            grid) gdalopts=(-tps); vrt=gcp_${name}_grid.vrt ;;
        esac
        for kernel in ${BENCH_KERNELS:-nearest bilinear bicubic}; do
            case $kernel in nearest) r=near ;; bilinear) r=bilinear ;; bicubic) r=cubic ;; esac
            out=$work/ours_${name}_${method}_$kernel.tif
            before_s=0
            if [ -n "$before" ]; then
                read -r before_s _ _ < <(timed "$before" warp "$work/scan_$name.tif" --points "$work/points.json" \
                    --pixel-size $PS --dpi 300 --method $method --resampling $kernel -o "$out")
                rm -f "$out" "${out%.tif}.tfw"
            fi
            read -r ours_s ours_kb ours_cpu < <(timed "$cli" warp "$work/scan_$name.tif" --points "$work/points.json" \
                --pixel-size $PS --dpi 300 --method $method --resampling $kernel -o "$out")
            tfw=${out%.tif}.tfw
            read -r ow oh ox oy < <(awk 'NR==5{x=$1} NR==6{y=$1} NR==8{w=$2} NR==9{h=$2} END{print w, h, x, y}' "$tfw")
            te=$(awk -v x="$ox" -v y="$oy" -v w="$ow" -v h="$oh" -v d=$PS \
                'BEGIN{printf "%.6f %.6f %.6f %.6f", x-d/2, y+d/2-h*d, x-d/2+w*d, y+d/2}')
            read -r gdal_s _ gdal_cpu < <(timed gdalwarp -q -overwrite -of GTiff -co COMPRESS=NONE -multi -wo NUM_THREADS=ALL_CPUS \
                "${gdalopts[@]}" -r $r -te $te -ts "$ow" "$oh" "$work/$vrt" "$work/gdal.tif")
            src_mb=$(awk -v w=$W -v h=$H -v b=$bytes 'BEGIN{print w*h*b/1048576}')
            out_mb=$(awk -v w="$ow" -v h="$oh" -v b=$bytes 'BEGIN{print w*h*b/1048576}')
            ratio() { awk -v a="$1" -v b="$2" 'BEGIN{print (b > 0 ? a / b : 0)}'; }
            printf "%-5s %-10s %-9s %8.2f %8.2f %8.2f %6.2f %8.2f %6.2f %8.2f %8.2f %6.2f %8.1f %8.1f\n" $name $method $kernel \
                "$before_s" "$ours_s" "$gdal_s" "$(ratio "$ours_s" "$gdal_s")" "$tiffcp_s" "$(ratio "$ours_s" "$tiffcp_s")" \
                "$ours_cpu" "$gdal_cpu" "$(ratio "$ours_cpu" "$gdal_cpu")" \
                "$(awk -v k="$ours_kb" 'BEGIN{print k/1024}')" "$(awk -v s="$src_mb" -v o="$out_mb" 'BEGIN{print (s+o)*1.1}')"
            rm -f "$out" "$tfw" "$work/gdal.tif"
        done
    done
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "work files in $work"
