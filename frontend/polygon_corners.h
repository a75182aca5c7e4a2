// Corner marks to the polygon of refined corners, as every front end runs
// it (zefo corners, zefo.fit_corners): the same marks, the same warnings and
// the corners in the polygon's order.
#ifndef ZEFO_FRONTEND_POLYGON_CORNERS_H
#define ZEFO_FRONTEND_POLYGON_CORNERS_H

#include <cstdint>
#include <string>

#include "options.h"
#include "zefo_obj.h"

namespace zefo {

struct CornerPoint {
    int32_t x;
    int32_t y;
};

struct PolygonCorners {
    int32_t count = 0;      // corners used: the marks, at most kMaxCornerMarks
    int32_t markCount = 0;  // the marks found; more than kMaxCornerMarks means some were left out
    CornerPoint corners[kMaxCornerMarks];
};

// Replaces the marks (nonzero bytes of a width x height mask) by the filled
// polygon (1 on 0) of their refined corners, and hands the corners back in
// the polygon's order (OrderAroundCentre).  A mark is an 8-connected group
// of nonzero pixels with whatever it encloses; the first eight in reading
// order of their first pixels are used.  Fewer than two marks give an empty
// polygon.  A corner on the border may lie a pixel or two beyond it.
//
// Returns the library's status; on failure the mask is as it was.
int FitPolygonCorners(uint8_t* mask, const ImagePlanes& planes, int32_t width, int32_t height,
                      PolygonCorners* out);

// Puts the points in the order of the polygon's outline: clockwise as the
// image is seen (x to the right, y down), by their angle around their mean,
// starting at the top-most point (the left-most of several).  For corners
// that are the polygon's vertices this is the order of its outline.
void OrderAroundCentre(CornerPoint* points, int32_t count);

// The number of marks (nonzero bytes of a width x height mask, 8-connected,
// each with whatever it encloses), counting no further than limit.  Throws
// std::bad_alloc.
int32_t CountMarks(const uint8_t* mask, int32_t width, int32_t height, int32_t limit);

// The warning for these marks, or "" when they make a polygon with every
// mark: too few marks for a polygon, or marks beyond the eighth left out.
std::string MarkWarning(const PolygonCorners& corners);

}  // namespace zefo

#endif
