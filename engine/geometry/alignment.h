// Alignment curves: the horizontal and vertical layout of roads, rails and
// other infrastructure, and the frames of points placed along them.
//
// A curve is one of
// - IfcCompositeCurve of IfcCurveSegments (a horizontal layout in the xy
//   plane), each segment a stretch of an IfcLine, IfcCircle, IfcClothoid or
//   IfcPolynomialCurve moved so its start lies on the segment's Placement,
//   heading along it;
// - IfcGradientCurve: a horizontal BaseCurve and its own segments in the
//   (distance along, height) plane giving the height;
// - IfcSegmentedReferenceCurve: its BaseCurve (the cant is not applied).
//
// Distances along are measured along the horizontal layout, in model units.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "geometry/placement.h"
#include "spf/model.h"

namespace quarnix::geometry {

// Points sampled along the curve in order: the end points of lines, arcs
// split for their radius (arc_segment_count), clothoids likewise for their
// turn of heading at their tightest radius (at least 8), at most 4096
// points in all.
GeomResult<std::vector<Vec3>> alignment_curve_points(const spf::SpfModel& model, uint64_t id);

// The frame at `distance` along the curve: origin on the curve, X along the
// tangent (rising with the gradient), Y the horizontal normal to its left,
// Z = X × Y. Distances past either end continue along the end tangents.
GeomResult<Transform> alignment_frame_at(const spf::SpfModel& model, uint64_t id, double distance);

// One stretch of a layout curve in its plane: a piece of a parent curve
// (a line, circle or clothoid in its own position) starting `start` along
// it and running `length` (negative: backwards), moved so that its start
// point lies on `place` heading along (place_cos, place_sin).
struct LayoutSegment {
  enum class Kind : uint8_t { Line, Circle, Clothoid, Polynomial } kind = Kind::Line;
  Vec3 parent_origin;  // the parent curve's own position
  double parent_cos = 1, parent_sin = 0;
  double radius = 0;    // circles
  double constant = 0;  // clothoids: A, curvature s / (A |A|)
  // Polynomials: x and y as polynomials of the parameter, lowest power
  // first, at most 8 terms each. Their parameter stands for the length.
  std::array<double, 8> poly_x{}, poly_y{};
  double start = 0;
  double length = 0;
  Vec3 place;
  double place_cos = 1, place_sin = 0;
  double z0 = 0, z1 = 0;  // heights at both ends, for polyline layouts only
};

// A curve read once, for callers asking for many frames of one curve.
struct AlignmentCurve {
  std::vector<LayoutSegment> horizontal;  // along the layout, one after the other
  std::vector<double> offsets;            // distance at which each horizontal segment starts
  std::vector<LayoutSegment> vertical;    // (distance along, height); empty: polyline heights
  double length = 0;                      // horizontal length
};

// Any curve named above, or an IfcPolyline / IfcIndexedPolyCurve read as
// straight segments (heights interpolated along each). At most 4096
// segments.
GeomResult<AlignmentCurve> read_alignment_curve(const spf::SpfModel& model, uint64_t id);

// The frame at a distance along, as alignment_frame_at.
Transform alignment_frame(const AlignmentCurve& curve, double distance);

// Distances from a to b (a <= b), both included, at the density of
// alignment_curve_points: every segment end between them and the samples
// of the curved stretches; at most `cap`.
std::vector<double> alignment_sample_distances(const AlignmentCurve& curve, double a, double b,
                                               size_t cap);

// An IfcPointByDistanceExpression read as written: a distance along its
// BasisCurve (a parameter value taken as a length) and offsets, omitted
// ones 0. An older IfcDistanceExpression reads the same with curve 0.
struct DistanceExpression {
  double distance = 0;
  double lateral = 0, vertical = 0, longitudinal = 0;
  uint64_t curve = 0;
};
GeomResult<DistanceExpression> read_distance_expression(const spf::SpfModel& model, uint64_t id);

// An IfcPointByDistanceExpression (DistanceAlong, OffsetLateral,
// OffsetVertical, OffsetLongitudinal, BasisCurve) as a frame: the curve's
// frame at the distance, moved by the offsets along its X, Y and Z.
GeomResult<Transform> point_by_distance_frame(const spf::SpfModel& model, uint64_t id);

// An IfcAxis2PlacementLinear (Location, Axis, RefDirection): the frame of
// its Location, turned by Axis and RefDirection given in that frame.
GeomResult<Transform> axis2_placement_linear(const spf::SpfModel& model, uint64_t id);

}  // namespace quarnix::geometry
