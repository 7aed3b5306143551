// Profiles and curves: the 2D cross-sections that swept solids and openings
// are made of.
//
// Everything is in the profile's own plane and the model's length unit; the
// caller places the outline in 3D. Curved edges become fixed polygons;
// fillet radii, edge radii and slopes are not modelled, so every shape has
// sharp corners. Outlines come back in the order generated or written;
// orientation and hole filtering are left to normalise_outline, which every
// consumer applies.
#pragma once

#include <cstdint>
#include <vector>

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

// The outline of a profile definition. Supported: rectangle, hollow
// rectangle and hollow circle (outer outline only: the wall is checked, not
// cut), circle, I, L, T and U shapes, arbitrary closed profiles and
// arbitrary profiles with voids. Anything else is unsupported.
GeomResult<ProfileOutline> profile_outline(const spf::SpfModel& model, uint64_t id);

// The points of a bounding curve: an IfcPolyline (as written, a repeated
// closing point kept) or an IfcIndexedPolyCurve over a 2D point list without
// explicit segments.
GeomResult<std::vector<Vec3>> curve_points(const spf::SpfModel& model, uint64_t id);

// Outline point count guessed from the entity types alone, for the vertex
// estimate before anything is meshed. At least 4; saturating.
uint64_t profile_point_estimate(const spf::SpfModel& model, uint64_t id);

}  // namespace quarnix::geometry
