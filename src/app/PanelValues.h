#pragma once
// What the map-parameter panel holds and its form shows: the sheet's
// description and how the corners are typed. The form hands these over as
// they are edited; the panel announces them when it changes them.
#include "workflow/SheetDescription.h"

namespace velmora {

// The corners' ground positions as longitude/latitude (d.mmss) or as
// Gauss-Krüger metres; the values are the form's radio buttons in order.
enum class CornerUnits : int { Graticule = 0, Plane = 1 };

// The panel always holds a datum; its other values start as the dialog's.
inline SheetDescription PanelStartingSheet() {
    SheetDescription s;
    s.scaleDenominator = 10000.0;
    s.datum = Datum::Xian1980;
    s.gridSpacing = 1000;
    s.centralMeridian = 111.0;
    return s;
}

struct PanelValues {
    SheetDescription sheet = PanelStartingSheet();
    CornerUnits cornerUnits = CornerUnits::Plane;
    bool operator==(const PanelValues&) const = default;
};

} // namespace velmora
