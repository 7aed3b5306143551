// Curves as point lists: the one reader that every consumer of a bounding
// curve, a profile outline or a sweep path goes through.
//
// Points come back in the curve's own coordinate space (a circle's or an
// ellipse's Position is part of the curve and is applied), in model length
// units, 3D kept: a 2D curve has z = 0. Arcs are split to the chord
// tolerance for their radius (arc_segment_count; an ellipse by its larger
// radius) with the portable trigonometry, so native and WebAssembly builds
// give the same bits.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/placement.h"
#include "spf/model.h"

namespace quarnix::geometry {

// Composite curves nest at most this deep (composites of trimmed curves of
// composites ...); deeper is invalid.
constexpr int kMaxCurveDepth = 16;

// A curve never yields more points than this, however its parts are shared
// and nested; past it the curve is invalid rather than slow.
constexpr size_t kMaxCurvePoints = 1u << 18;

// The points of a curve, in order:
// - IfcPolyline: as written, a repeated closing point kept.
// - IfcIndexedPolyCurve over IfcCartesianPointList2D or 3D: without
//   Segments the points as written (at least 2); with them each
//   IfcLineIndex run and each IfcArcIndex arc (the circle through its three
//   points, from the first through the second to the third) in turn, a
//   point shared by consecutive segments written once.
// - IfcCircle, IfcEllipse: the closed polygon of circle_polygon (an
//   ellipse: stretched from its larger radius), no repeated closing point.
// - IfcTrimmedCurve over a circle, ellipse, line or polyline, trimmed by
//   parameter (conics: an angle in the model's plane angle unit) or by a
//   point; the MasterRepresentation picks which when a trim gives both, and
//   SenseAgreement .F. runs a conic clockwise. A point trim is projected
//   onto the curve; the end is the point exactly as written when it lies on
//   the curve up to rounding, the projection otherwise.
// - IfcCompositeCurve, IfcCompositeCurveOnSurface and its boundary curves, of
//   IfcCompositeCurveSegment: the parent curves joined, each reversed when
//   its SameSense is .F., a point shared by consecutive segments written
//   once and a last point that closes on the first within rounding made
//   equal to it. Composites of IfcCurveSegment (alignments) are unsupported.
// Anything else is unsupported; unreadable or degenerate values are invalid.
GeomResult<std::vector<Vec3>> curve_points(const spf::SpfModel& model, uint64_t id);

}  // namespace quarnix::geometry
