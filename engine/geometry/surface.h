// Curved geometry for the advanced brep and topology meshers: B-spline
// curves and surfaces, edge loops sampled into polylines, and parameter
// grids turned into triangles. Internal to the kernel.
//
// Everything here is computed in the item's own coordinates; callers place
// the results. Counts derived from file numbers are capped: a B-spline has
// at most kMaxControlPoints control points and degree kMaxDegree, a sampled
// curve at most kMaxEdgeCurvePoints points, a surface grid at most
// kMaxGridSegments segments each way.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "geometry/placement.h"
#include "geometry/polygon.h"
#include "geometry/product_mesh.h"
#include "spf/model.h"

namespace quarnix::geometry {

constexpr int kMaxDegree = 16;
constexpr size_t kMaxControlPoints = 100'000;
constexpr size_t kMaxEdgeCurvePoints = 4096;
constexpr int kMaxGridSegments = 64;

// A B-spline curve with its knots expanded by their multiplicities.
// `weights` is empty for a non-rational curve, else one positive finite
// weight per control point.
struct BSplineCurve {
  int degree = 1;
  std::vector<Vec3> points;
  std::vector<double> weights;
  std::vector<double> knots;  // points.size() + degree + 1, non-decreasing
};

// An IfcBSplineCurveWithKnots or IfcRationalBSplineCurveWithKnots; nullopt
// for any other entity or when the degree, the control points, the knots
// (a count that does not fit, decreasing, not finite, an empty domain) or
// the weights (a count that does not fit, not positive, not finite) are
// wrong.
std::optional<BSplineCurve> read_bspline_curve(const spf::SpfModel& model, uint64_t id);

// Points along the whole curve, first to last parameter: at the circles'
// density for the turning of its control polygon, at least one segment per
// knot span. At least 2 points.
std::vector<Vec3> sample_bspline_curve(const BSplineCurve& curve);

// A B-spline surface: control point (i, j) at points[i * v_count + j], i
// along U, j along V.
struct BSplineSurface {
  int u_degree = 1, v_degree = 1;
  size_t u_count = 0, v_count = 0;
  std::vector<Vec3> points;
  std::vector<double> weights;  // empty, or one per control point
  std::vector<double> u_knots, v_knots;
};

// An IfcBSplineSurfaceWithKnots or IfcRationalBSplineSurfaceWithKnots, with
// the same checks as read_bspline_curve; rows of unequal length also fail.
std::optional<BSplineSurface> read_bspline_surface(const spf::SpfModel& model, uint64_t id);

// The surface point at (u, v), parameters clamped to the domain.
Vec3 evaluate(const BSplineSurface& surface, double u, double v);

// The U and V parameters of a tessellation grid over the whole patch.
struct ParameterGrid {
  std::vector<double> u, v;  // each at least 2 values, ascending
};
ParameterGrid surface_grid(const BSplineSurface& surface);

// The grid of a B-spline face: the whole patch when its bounds run along
// the patch's own boundary (the common case). Otherwise the bounds'
// points are taken into parameter space (closest points on the surface);
// the grid then covers the outer bound's parameter range, and unless that
// range is all the bound encloses, only the triangles whose centre lies
// inside the outer bound and outside the inner ones are kept (so curved
// trims and holes come out stepped at the grid's size). When some point is
// not on the surface, or a bound crosses the seam of a closed patch, the
// whole patch is drawn, as it is for loops of more than 1024 points in
// all. Loops in item coordinates, at least 3 points each.
struct TrimmedGrid {
  ParameterGrid grid;
  std::vector<uint8_t> keep;  // empty: every triangle; else one per triangle of emit_grid
};
TrimmedGrid trimmed_grid(const BSplineSurface& surface, std::span<const Vec3> outer,
                         std::span<const Polygon> holes);

// A grid of rows x cols points (row-major) as triangles with vertices shared
// within the grid and area-weighted smooth normals. Cell (i, j) turns from
// row i to row i+1 and from column j to j+1, as two triangles (the one on
// row i+1's side first); unflipped, the triangles face along (row step) x
// (column step). Triangles without area, or whose entry in `keep` (when not
// empty) is 0, are skipped.
void emit_grid(ProductMesh& mesh, std::span<const Vec3> points, size_t rows, size_t cols,
               bool flip, std::span<const uint8_t> keep = {});

// The points of a face bound's loop (IfcPolyLoop or IfcEdgeLoop) in item
// coordinates, in the loop's own direction (the bound's orientation flag is
// left to the caller), without a repeated closing point. Edges are sampled:
// lines and unknown curves as straight segments between their vertices,
// polylines through their points, circles and ellipses as arcs between
// their vertices split for their radius (arc_segment_count), B-spline
// curves along their samples, trimmed curves through their basis curve.
// nullopt when the loop cannot be read or has fewer than 2 points.
std::optional<Polygon> read_loop(const spf::SpfModel& model, uint64_t loop_id);

// True when the transform mirrors: triangles wound in item coordinates then
// face the other way in the world.
inline bool mirrors(const Transform& t) { return dot(cross(t.x, t.y), t.z) < 0; }

// Any face of a topology: IfcFace through the faceted brep code, IfcFaceSurface
// and IfcAdvancedFace by their surface. Faces that cannot be read draw
// nothing.
void mesh_any_face(const spf::SpfModel& model, uint64_t face_id, const Transform& transform,
                   ProductMesh& mesh);

// The IfcFace reader of the faceted brep code (poly loops only).
void mesh_poly_face(const spf::SpfModel& model, const spf::Entity& face, const Transform& transform,
                    ProductMesh& mesh);

}  // namespace quarnix::geometry
