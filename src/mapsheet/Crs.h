#pragma once
// The projected coordinate system of a rectified sheet: Gauss-Krüger on the
// sheet's datum and central meridian, 500 000 m false easting, no zone prefix.
#include <string>

namespace velmora {

struct MapCrs {
    int datum = 1;                 // 0 Beijing 1954, 2 Pulkovo 1942, anything else Xian 1980
    double centralMeridian = 0.0;  // decimal degrees
    int zoneWidth = 6;             // 3 or 6 degrees
    int epsg = 0;                  // projected EPSG code; 0 when none fits
    int geographicEpsg = 4610;     // 4214 Beijing 1954, 4610 Xian 1980, 4284 Pulkovo 1942
    std::string name;
};

// Sheets of 1:25 000 and smaller lie in six-degree zones, larger scales in
// three-degree zones.
int ZoneWidthForScale(double scaleDenominator);

// The EPSG "Gauss-Kruger CM" code (no zone prefix) of a datum, a central
// meridian in whole degrees and a zone width; 0 when there is none.
int GaussKrugerEpsg(int datum, int centralMeridianDegrees, int zoneWidth);

// The coordinate system for a datum index, a central meridian in d.mmss and
// a scale. A meridian outside the chosen family falls back to the other
// family (every six-degree meridian is also a three-degree one); without a
// code the system is a user-defined Transverse Mercator (k = 1, FE 500 000).
MapCrs ChooseMapCrs(int datum, double centralMeridianDms, double scaleDenominator);

enum class WktFlavour { Esri, Wkt2 };
// The system as WKT through PROJ; empty with `error` set when PROJ cannot
// build it (no database, for one).
std::string MapCrsWkt(const MapCrs& crs, WktFlavour flavour, std::string& error);

} // namespace velmora
