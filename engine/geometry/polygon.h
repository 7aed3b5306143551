// The polygon toolkit: every surface the engine draws is a planar polygon,
// possibly with holes, turned into triangles here.
//
// Two triangulators serve two kinds of input:
// - ear_clip_strict works on bridged polygons (a polygon whose holes have
//   been spliced in, visiting each bridge twice) and fails rather than
//   guess; its callers have a fallback.
// - triangulate_simple works on simple polygons, counts zero-area corners as
//   ears and falls back to a fan, so three or more points always give
//   triangles.
// Both emit each triangle as (prev, cur, next) of a counter-clockwise
// polygon, so in 3D every triangle winds around the polygon's normal. Both
// restart their scan after every ear and test every remaining point: cubic in
// the worst case, which building outlines never approach. Polygons of more
// than kFastClipThreshold points (triangulate_internal.h) go instead to
// fast_ear_clip, which finds the corners that could block an ear through a
// z-order index and takes about n log n; it clips zero-area corners like the
// lenient rule and lets points on an ear's corners through, and when it
// finds no ear triangulate_simple fans and ear_clip_strict fails as before.
//
// The emitters append one polygon at a time to a product mesh with its own
// vertices and one flat normal (rounded to float), so nothing is shared
// between polygons.
//
// Tolerances are absolute, in model units: 1e-12 for normal and frame lengths
// and the angle tie in bridging, 1e-9 for the strict triangulator's tests.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "geometry/placement.h"
#include "geometry/product_mesh.h"

namespace quarnix::geometry {

// Three indices into a polygon's point list.
struct Triangle {
  uint32_t a = 0, b = 0, c = 0;
};
inline bool operator==(Triangle x, Triangle y) { return x.a == y.a && x.b == y.b && x.c == y.c; }

using Polygon = std::vector<Vec3>;

// ---------------------------------------------------------------------------
// Planes

// The unit normal of a 3D polygon by Newell's method (right-hand rule:
// counter-clockwise seen from +z gives +z). nullopt for fewer than 3 points or
// a length below 1e-12 (collinear or coincident points) or not finite.
std::optional<Vec3> newell_normal(std::span<const Vec3> points);

// Two unit vectors u, v such that (u, v, n) is right-handed: a polygon
// counter-clockwise around n flattens to a counter-clockwise 2D polygon.
struct PlaneFrame {
  Vec3 u, v;
};
PlaneFrame plane_frame(Vec3 n);

// ---------------------------------------------------------------------------
// 2D polygons (z ignored)

// The z component of the cross product of two vectors of the plane.
inline double cross2(Vec3 a, Vec3 b) { return a.x * b.y - a.y * b.x; }

// Twice the signed area; positive when counter-clockwise, 0 below 3 points.
double signed_area2(std::span<const Vec3> polygon);

// Even-odd test; points on the boundary may fall either way.
bool point_in_polygon(Vec3 p, std::span<const Vec3> polygon);

// The vertex with the largest x, then the largest y; the first on a tie.
size_t key_vertex(std::span<const Vec3> polygon);

// The outline without a closing point that repeats the first and without
// points that repeat their predecessor, within 1e-9 on every coordinate.
// Files write closed polylines that way; left in, such a point is a corner
// of no area that the strict clipper never cuts.
Polygon drop_repeated_points(std::span<const Vec3> outline);

// A polygon's points and the triangles that cover it.
struct TriangulatedPolygon {
  Polygon points;
  std::vector<Triangle> triangles;
};

// An outer outline made counter-clockwise and the holes worth cutting:
// clockwise, each inside the outer and smaller than it, sorted by key vertex
// (larger x first, then smaller y) as the bridging expects.
struct NormalisedOutline {
  Polygon outer;
  std::vector<Polygon> holes;
};

// Repeated points are dropped first (drop_repeated_points) from the outer
// outline and every hole. Then drops, silently, holes with fewer than 3 points, no area, an area not
// below the outer's, or a key vertex outside the outer. Overlapping holes
// are not detected.
NormalisedOutline normalise_outline(std::span<const Vec3> outer, std::span<const Polygon> holes);

// Splices each hole into the outer outline through a bridge from its key
// vertex to a visible outer vertex, in the order given (a normalised
// outline). The result is weakly simple: each bridge is walked twice.
// nullopt when a hole has fewer than 3 points or a bridge cannot be found.
std::optional<Polygon> bridge_holes(std::span<const Vec3> outer, std::span<const Polygon> holes);

// The same splicing, but each hole is bridged to the nearest vertex it can
// see: a vertex to the right of its key vertex (or straight above it) that
// no edge, and no hole still to come, stands in front of, taken at the copy
// whose corner opens towards the hole. Unlike the single ray cast of
// bridge_holes, this copes with a ray that runs through another hole's
// corner, along an edge or along a bridge already made, as with windows
// side by side at one sill height, and lets two bridges share a vertex.
// nullopt when a hole has fewer than 3 points or sees no vertex.
std::optional<Polygon> bridge_holes_by_sight(std::span<const Vec3> outer,
                                             std::span<const Polygon> holes);

// The bridged polygon of a normalised outline and its triangles. The ray of
// bridge_holes and ear_clip_strict are tried first and kept whenever every
// bridge is a sound cut (the bridged corner opens towards the hole and
// nothing stands in between) and the ears cover the polygon once (the last
// triangle does not turn right). Otherwise bridge_holes_by_sight, clipped
// with points on an ear's edges blocking it too. nullopt when neither cuts,
// or when holes times points is too large to bridge in bounded work.
std::optional<TriangulatedPolygon> bridge_and_clip(std::span<const Vec3> outer,
                                                   std::span<const Polygon> holes);

// Ear clipping of a counter-clockwise polygon with no tolerance for doubt:
// corners of zero area are never clipped, and an ear must be clear of every
// other point by 1e-9. nullopt when some scan finds no ear.
std::optional<std::vector<Triangle>> ear_clip_strict(std::span<const Vec3> polygon);

// ---------------------------------------------------------------------------
// 3D polygons

// Triangles of a simple polygon counter-clockwise around `normal`. Never
// fails for 3 or more points: without an ear it returns the fan
// (0, k, k+1) of the input order. Empty below 3 points.
std::vector<Triangle> triangulate_simple(std::span<const Vec3> points, Vec3 normal);

// A polygon with holes, flattened into the plane of `normal` (origin at the
// first outer point), bridged and strictly ear-clipped (bridge_and_clip),
// then lifted back to 3D (non-finite coordinates become 0).
// nullopt when there are no holes (callers draw those with emit_oriented or
// emit_planar), when normalisation drops any hole, or when bridging or
// clipping fails.
std::optional<TriangulatedPolygon> triangulate_with_holes(std::span<const Vec3> outer, Vec3 normal,
                                                          std::span<const Polygon> holes);

// ---------------------------------------------------------------------------
// Emitters: append to a product mesh; degenerate input appends nothing.

// The polygon through triangulate_simple, every vertex carrying `normal`.
void emit_polygon(ProductMesh& mesh, std::span<const Vec3> points, Vec3 normal);

// The polygon facing the side of `reference`: reversed first when its
// Newell normal points away from it.
void emit_oriented(ProductMesh& mesh, std::span<const Vec3> points, Vec3 reference);

// The polygon with its own winding and Newell normal.
void emit_planar(ProductMesh& mesh, std::span<const Vec3> points);

// Already triangulated points facing the side of `reference`; when
// reversed, the triangles are renumbered to keep their winding.
void emit_triangulated(ProductMesh& mesh, std::span<const Vec3> points,
                       std::span<const Triangle> triangles, Vec3 reference);

// The side walls between two loops of equal length, one quad per edge
// [bottom i, bottom i+1, top i+1, top i], each flat with its own normal;
// degenerate quads are skipped. A bottom loop counter-clockwise around the
// bottom-to-top direction gives outward walls, a clockwise one inward walls.
void emit_walls(ProductMesh& mesh, std::span<const Vec3> bottom, std::span<const Vec3> top);

}  // namespace quarnix::geometry
