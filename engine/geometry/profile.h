// Profiles: the 2D cross-sections that swept solids and openings are made
// of.
//
// Everything is in the profile's own plane and the model's length unit; the
// caller places the outline in 3D. Curved edges become polygons, each arc
// split to the chord tolerance for its radius (trig.h); fillet and edge
// radii round their corners likewise, slopes are not modelled. Outlines come back in the order
// generated or written; orientation and hole filtering are left to
// normalise_outline, which every consumer applies.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "geometry/curve.h"
#include "geometry/placement.h"
#include "geometry/trig.h"
#include "spf/model.h"

namespace quarnix::geometry {

// One outer outline and, for profiles with voids, inner outlines.
struct ProfileOutline {
  std::vector<Vec3> outer;               // z = 0 unless the file placed it otherwise
  std::vector<std::vector<Vec3>> holes;  // each at least 3 points
};

// Points on a circle of the default density: where no length unit is in
// force, and the guess for a circle before anything is meshed.
constexpr int kCirclePoints = kDefaultArcSegmentsPerTurn;

// The circle polygon: counter-clockwise from (r, 0, 0), as many points as
// a turn of that radius takes (arc_segments_per_turn).
std::vector<Vec3> circle_polygon(double radius);

// The unit circle as `count` points (at least 3) counter-clockwise from
// (1, 0, 0), for a caller that stretches it (an ellipse takes the count of
// its larger radius).
std::vector<Vec3> unit_circle_points(int count);

// Composite profiles yield at most this many outlines.
constexpr size_t kMaxCompositeOutlines = 256;

// The outline of a profile definition that is one area. Supported:
// - parametric profiles, placed by their Position: rectangle, rounded
//   rectangle, hollow rectangle and hollow circle (the hollow as a hole; a
//   wall that leaves none gives the solid outline), circle, ellipse,
//   trapezium, and the I, asymmetric I, L, T, U, C and Z shapes with their
//   fillet and edge radii (absent radii: the sharp outline of old, point for
//   point);
// - arbitrary closed profiles and profiles with voids, over any curve that
//   curve_points reads;
// - centre line profiles: the line widened by its thickness;
// - derived profiles: the parent transformed by its 2D operator, a mirror
//   given back its winding;
// - a composite profile of exactly one area.
// A composite profile of several areas is unsupported here: see
// profile_outlines. Anything else is unsupported.
GeomResult<ProfileOutline> profile_outline(const spf::SpfModel& model, uint64_t id);

// Every area of a profile: one outline for what profile_outline reads, one
// per part (in order, nested composites flattened) for IfcCompositeProfileDef,
// each with its own holes. A consumer sweeps each outline as it would the
// single one, and the parts together form the section.
GeomResult<std::vector<ProfileOutline>> profile_outlines(const spf::SpfModel& model, uint64_t id);

// Profiles that are matched point for point (the two ends of a tapered
// solid, the sections along a sectioned solid): each as profile_outline
// reads it, but with every arc in all of them split at one density, the
// finest any of them asks for, so that one shape at two sizes keeps one
// point count. In the order of `ids`.
std::vector<GeomResult<ProfileOutline>> matched_profile_outlines(const spf::SpfModel& model,
                                                                 std::span<const uint64_t> ids);

// Outline point count guessed from the entity types alone, for the vertex
// estimate before anything is meshed. At least 4; saturating.
uint64_t profile_point_estimate(const spf::SpfModel& model, uint64_t id);

}  // namespace quarnix::geometry
