// Pieces the swept solids share: a profile made ready for sweeping, faces
// and caps emitted from placed loops, and the sweep of a profile along a
// polyline path. Internal to the kernel.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "geometry/placement.h"
#include "geometry/polygon.h"
#include "geometry/product_mesh.h"
#include "geometry/profile.h"

namespace quarnix::geometry {

// A profile's outline normalised (outer counter-clockwise, holes clockwise,
// repeated points dropped). nullopt when a coordinate is not finite or the
// outer outline has fewer than 3 points or no area.
std::optional<NormalisedOutline> sweepable_outline(const ProfileOutline& outline);

// The outer loop followed by the holes, as one list of loops.
std::vector<Polygon> outline_loops(const NormalisedOutline& outline);

// A start and an end profile paired point for point, for the tapered
// sweeps: loop l's point i of the start stands against loop l's point i of
// the end. Loops are outer first (counter-clockwise), then the holes
// (clockwise), repeated points dropped, both profiles reversed alike.
struct PairedOutlines {
  std::vector<Polygon> start_loops, end_loops;
  NormalisedOutline start, end;  // the same points, normalised for the caps
};

// nullopt unless both profiles have the same number of holes, each loop
// the same number of points (at least 3) as its partner and wound the same
// way, with finite coordinates and some area.
std::optional<PairedOutlines> paired_outlines(const ProfileOutline& start,
                                              const ProfileOutline& end);

// Whether the transform turns right-handed frames into left-handed ones, so
// that windings worked out before it must be reversed after it.
bool mirrors(const Transform& t);

// One flat face through `points` (reversed when `flip`), with points that
// repeat their predecessor dropped first: a quad with a collapsed edge
// becomes a triangle rather than a triangle of no area. Nothing when fewer
// than 3 points remain or they are collinear.
void emit_face(ProductMesh& mesh, std::span<const Vec3> points, bool flip);

// The faces between two loops of equal length, [from i, from i+1, to i+1,
// to i] each: outward when `from` winds counter-clockwise around the
// direction from `from` to `to` (and `flip` is false).
void emit_band(ProductMesh& mesh, std::span<const Vec3> from, std::span<const Vec3> to, bool flip);

// A cap over a normalised outline, each 2D point taken to the world by
// `place`, facing the side of `outward`. Holes are bridged in; when that
// fails the cap is left out rather than filled over the holes.
template <class Place>
void emit_cap(ProductMesh& mesh, const NormalisedOutline& outline, Place&& place, Vec3 outward) {
  if (outline.holes.empty()) {
    Polygon placed;
    placed.reserve(outline.outer.size());
    for (Vec3 p : outline.outer) placed.push_back(place(p));
    emit_oriented(mesh, placed, outward);
    return;
  }
  auto cap = bridge_and_clip(outline.outer, outline.holes);
  if (!cap) return;
  Polygon placed;
  placed.reserve(cap->points.size());
  for (Vec3 p : cap->points) placed.push_back(place(p));
  emit_triangulated(mesh, placed, cap->triangles, outward);
}

// The path's points with repeats (within 1e-9) merged. Empty when any
// coordinate is not finite or fewer than 2 distinct points remain.
std::vector<Vec3> sweep_path(std::span<const Vec3> points);

// Unit profile X axes, one per path segment, carried along the path
// without twisting: each is the previous one turned by the smallest
// rotation that takes the previous segment's direction to the next.
// `first_x` must be perpendicular to the first segment.
std::vector<Vec3> transported_axes(std::span<const Vec3> path, Vec3 first_x);

// A unit vector perpendicular to the unit vector `d`, the same for the same
// input.
Vec3 any_perpendicular(Vec3 d);

// The profile swept along a path of at least 2 distinct points (sweep_path)
// in the item's coordinates, then placed by `transform`. Along segment k
// the profile's X axis is `segment_x[k]` (a unit vector perpendicular to the
// segment) and its Y axis the segment direction × X. Where two segments
// meet, both end on one shared section in the mitre plane (the plane that
// halves the turn), so the solid is closed at its joints; a turn sharper
// than about 170 degrees is not mitred but ends one piece with a cap and
// starts the next. Caps at both ends, holes cut through as inner walls. A
// path that ends where it starts, without sharp turns, closes into a ring
// without caps. Nothing at all past a million side faces.
void sweep_along_path(ProductMesh& mesh, const NormalisedOutline& profile,
                      std::span<const Vec3> path, std::span<const Vec3> segment_x,
                      const Transform& transform);

}  // namespace quarnix::geometry
