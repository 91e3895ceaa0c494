#!/usr/bin/env bash
# Usage: VELMORA_CLI=... bench/gis_output.sh [WORK]
# The GIS output shown in bench/gis_output.md: the 300-dpi sample as a
# Cloud-Optimized GeoTIFF (gdalinfo, GDAL's validator, size against the plain
# file), and two neighbouring sheets clipped to their neatlines, mosaicked by
# gdalbuildvrt, with a picture of the seam (west sheet tinted blue, any gap
# magenta) and the count of pixels both sheets cover.
set -euo pipefail
CLI=${VELMORA_CLI:?set VELMORA_CLI to a velmora-cli}
WORK=${1:-$(mktemp -d)}
mkdir -p "$WORK" && cd "$WORK"
"$CLI" synth --sheet J50G040040 --dpi 300 --rotate 0.5 --shrink 0.2 --seed 7 -o scan.tif --truth truth.json >/dev/null
"$CLI" rectify scan.tif --sheet J50G040040 --dpi 300 -o plain.tif >/dev/null
"$CLI" rectify scan.tif --sheet J50G040040 --dpi 300 --cog --compress deflate -o cog.tif >/dev/null
echo "plain $(stat -c %s plain.tif) bytes, COG deflate $(stat -c %s cog.tif) bytes"
gdalinfo cog.tif >cog.gdalinfo.txt
/usr/bin/python3 -m osgeo_utils.samples.validate_cloud_optimized_geotiff cog.tif || true
for s in J50G040040 J50G040041; do
  "$CLI" synth --sheet $s --dpi 150 --seed 3 --rotate 0.4 -o $s.tif --truth $s.json >/dev/null
  "$CLI" rectify $s.tif --dpi 150 --clip-neatline -o r$s.tif >/dev/null
done
gdalbuildvrt -q pair.vrt rJ50G040040.tif rJ50G040041.tif
gdalinfo pair.vrt >pair.gdalinfo.txt
# Each sheet alone on the pair's grid, to tell whose pixel is whose.
read -r minx maxy maxx miny res width height <<<"$(gdalinfo -json pair.vrt | python3 -c '
import json, sys
info = json.load(sys.stdin)
g, (w, h) = info["geoTransform"], info["size"]
print(g[0], g[3], g[0] + w * g[1], g[3] + h * g[5], g[1], w, h)')"
for s in J50G040040 J50G040041; do
  gdalbuildvrt -q -te "$minx" "$miny" "$maxx" "$maxy" -tr "$res" "$res" only$s.vrt r$s.tif
done
# The column of the east sheet's first valid pixel, halfway down.
gdal_translate -q -of AAIGrid -b 4 -srcwin 0 $((height / 2)) "$width" 1 onlyJ50G040041.vrt row.asc
seam=$(tail -1 row.asc | tr ' ' '\n' | grep -v '^$' | grep -n -m1 '^255$' | cut -d: -f1)
x=$((seam - 150))
for s in J50G040040 J50G040041; do gdal_translate -q -of PNG -b 4 -srcwin $x 0 300 "$height" only$s.vrt a$s.png; done
echo "pixels both sheets cover in the 300-column strip along the seam:" \
  "$(convert aJ50G040040.png aJ50G040041.png -fx 'u>0.5 && v>0.5 ? 1 : 0' -format '%[fx:round(mean*w*h)]' info:)"
y=$((height / 2 - 120))
gdal_translate -q -of PNG -srcwin $x $y 300 240 pair.vrt window.png
gdal_translate -q -of PNG -b 4 -srcwin $x $y 300 240 onlyJ50G040040.vrt west.png
echo "pixels neither sheet covers in the pictured window:" \
  "$(convert window.png -alpha extract -fx 'u<0.5 ? 1 : 0' -format '%[fx:round(mean*w*h)]' info:)"
convert window.png -background magenta -flatten flat.png
convert flat.png \( -size 300x240 xc:'rgb(30,90,255)' west.png -alpha off -compose CopyOpacity -composite \
  -channel A -evaluate multiply 0.3 +channel \) -compose over -composite tinted.png
convert flat.png tinted.png +append -scale 200% -quality 85 seam.jpg
echo "written in $WORK: cog.gdalinfo.txt pair.gdalinfo.txt seam.jpg"
