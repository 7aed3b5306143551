// Profiles: the 2D cross-sections that swept solids and openings are made
// of.
//
// Everything is in the profile's own plane and the model's length unit; the
// caller places the outline in 3D. Curved edges become fixed polygons (arcs
// at the circles' density); fillet and edge radii round their corners with
// a few segments, slopes are not modelled. Outlines come back in the order
// generated or written; orientation and hole filtering are left to
// normalise_outline, which every consumer applies.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/curve.h"
#include "geometry/placement.h"
#include "spf/model.h"

namespace quarnix::geometry {

// One outer outline and, for profiles with voids, inner outlines.
struct ProfileOutline {
  std::vector<Vec3> outer;               // z = 0 unless the file placed it otherwise
  std::vector<std::vector<Vec3>> holes;  // each at least 3 points
};

// Points on a circle are always this many, whatever the radius.
constexpr int kCirclePoints = 32;

// The circle polygon: 32 points counter-clockwise from (r, 0, 0).
std::vector<Vec3> circle_polygon(double radius);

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

// Outline point count guessed from the entity types alone, for the vertex
// estimate before anything is meshed. At least 4; saturating.
uint64_t profile_point_estimate(const spf::SpfModel& model, uint64_t id);

}  // namespace quarnix::geometry
