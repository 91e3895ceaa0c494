// The GeoKey directory of TIFF files through libgeotiff: written into the
// directory the TIFF writer is filling, read back for file inspection.
#include "imagekit/CodecsInternal.h"

#include <geo_normalize.h>
#include <geotiff.h>
#include <geovalues.h>
#include <tiffio.h>

#include <memory>

namespace velmora {
namespace {

struct GtifHandle {
    GTIF* gtif = nullptr;
    ~GtifHandle() { if (gtif) GTIFFree(gtif); }
};

void SetShort(GTIF* g, geokey_t key, int value) { GTIFKeySet(g, key, TYPE_SHORT, 1, value); }
void SetDouble(GTIF* g, geokey_t key, double value) { GTIFKeySet(g, key, TYPE_DOUBLE, 1, value); }

// A damaged key directory in a file under inspection is not the user's
// business on stderr: the keys it spoils are simply not reported.
void IgnoreGeoTiffMessage(GTIF*, int, const char*, ...) {}

// The typed getters refuse a key stored with another type; GTIFKeyGet would
// copy a double's eight bytes into a short.
int GetShort(GTIF* g, geokey_t key) {
    unsigned short v = 0;
    return GTIFKeyGetSHORT(g, key, &v, 0, 1) == 1 ? v : 0;
}

double GetDouble(GTIF* g, geokey_t key, double fallback) {
    double v = 0;
    return GTIFKeyGetDOUBLE(g, key, &v, 0, 1) == 1 ? v : fallback;
}

} // namespace

namespace codec {

bool WriteGeoKeys(TIFF* tif, const GeoTiffCrs& crs) {
    GtifHandle h;
    h.gtif = GTIFNewEx(tif, IgnoreGeoTiffMessage, nullptr);
    if (!h.gtif) return false;
    GTIF* g = h.gtif;
    SetShort(g, GTModelTypeGeoKey, ModelTypeProjected);
    // The tie points sit on pixel corners.
    SetShort(g, GTRasterTypeGeoKey, RasterPixelIsArea);
    if (!crs.citation.empty()) GTIFKeySet(g, GTCitationGeoKey, TYPE_ASCII, 0, crs.citation.c_str());
    if (crs.projectedEpsg > 0) {
        SetShort(g, ProjectedCSTypeGeoKey, crs.projectedEpsg);
    } else {
        SetShort(g, ProjectedCSTypeGeoKey, KvUserDefined);
        SetShort(g, GeographicTypeGeoKey, crs.geographicEpsg);
        SetShort(g, GeogAngularUnitsGeoKey, Angular_Degree);
        SetShort(g, ProjectionGeoKey, KvUserDefined);
        SetShort(g, ProjCoordTransGeoKey, CT_TransverseMercator);
        SetShort(g, ProjLinearUnitsGeoKey, Linear_Meter);
        SetDouble(g, ProjNatOriginLongGeoKey, crs.originLongitude);
        SetDouble(g, ProjNatOriginLatGeoKey, crs.originLatitude);
        SetDouble(g, ProjScaleAtNatOriginGeoKey, crs.scale);
        SetDouble(g, ProjFalseEastingGeoKey, crs.falseEasting);
        SetDouble(g, ProjFalseNorthingGeoKey, crs.falseNorthing);
    }
    return GTIFWriteKeys(g) != 0;
}

} // namespace codec

bool ReadGeoTiffCrs(const std::string& path, GeoTiffCrs& crs) {
    crs = {};
    TIFF* tif = codec::OpenTiffQuietly(path, "r");
    if (!tif) return false;
    std::unique_ptr<TIFF, void (*)(TIFF*)> close(tif, [](TIFF* t) { TIFFClose(t); });
    return codec::ReadGeoKeys(tif, crs);
}

namespace codec {

bool ReadGeoKeys(TIFF* tif, GeoTiffCrs& crs) {
    crs = {};
    GtifHandle h;
    h.gtif = GTIFNewEx(tif, IgnoreGeoTiffMessage, nullptr);
    if (!h.gtif) return false;
    GTIF* g = h.gtif;
    const int pcs = GetShort(g, ProjectedCSTypeGeoKey);
    const int gcs = GetShort(g, GeographicTypeGeoKey);
    if (pcs > 0 && pcs != KvUserDefined) {
        crs.projectedEpsg = pcs;
    } else if (gcs > 0 && gcs != KvUserDefined) {
        crs.geographicEpsg = gcs;
        crs.originLongitude = GetDouble(g, ProjNatOriginLongGeoKey, 0);
        crs.originLatitude = GetDouble(g, ProjNatOriginLatGeoKey, 0);
        crs.scale = GetDouble(g, ProjScaleAtNatOriginGeoKey, 1);
        crs.falseEasting = GetDouble(g, ProjFalseEastingGeoKey, 0);
        crs.falseNorthing = GetDouble(g, ProjFalseNorthingGeoKey, 0);
    } else {
        return false;
    }
    char citation[256] = {};
    if (GTIFKeyGetASCII(g, GTCitationGeoKey, citation, sizeof citation) > 0) crs.citation = citation;
    return true;
}

} // namespace codec
} // namespace velmora
