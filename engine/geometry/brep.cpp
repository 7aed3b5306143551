// Shells of planar faces bounded by poly loops: faceted breps, closed and
// open shells, face- and shell-based surface models.
//
// Faces are drawn as written: the kernel does not reorient the faces of a
// shell, so an inward-wound face of a closed shell stays inward.
#include <algorithm>
#include <cmath>

#include "geometry/internal.h"
#include "geometry/items.h"
#include "geometry/polygon.h"
#include "geometry/surface.h"

namespace quarnix::geometry {

namespace {

bool within_tolerance(Vec3 a, Vec3 b) {
  return std::fabs(a.x - b.x) <= 1e-9 && std::fabs(a.y - b.y) <= 1e-9 &&
         std::fabs(a.z - b.z) <= 1e-9;
}

// The world points of a bound's IfcPolyLoop, cleaned of a repeated closing
// point and of near-duplicates, in the bound's orientation; nullopt when the
// bound cannot be drawn.
std::optional<Polygon> read_bound(const spf::SpfModel& model, const spf::Entity& bound,
                                  const Transform& transform) {
  auto loop_id = read_ref(model.param(bound, 0));
  if (!loop_id) return std::nullopt;
  const spf::Entity* loop = model.entity(*loop_id);
  if (!loop || model.type_name(*loop) != "IFCPOLYLOOP") return std::nullopt;

  Polygon raw;
  for (uint64_t point_id : read_reference_list(model, model.param(*loop, 0))) {
    auto p = read_cartesian_point(model, point_id);
    if (!p) return std::nullopt;
    raw.push_back(*p);
  }
  if (raw.size() >= 2 && raw.back() == raw.front()) raw.pop_back();

  Polygon points;
  points.reserve(raw.size());
  for (Vec3 p : raw) {
    if (!points.empty() && within_tolerance(points.back(), p)) continue;
    points.push_back(p);
  }
  if (points.size() < 3) return std::nullopt;
  for (Vec3& p : points) p = finite_or_zero(apply(transform, p));

  const spf::Value* orientation = model.param(bound, 1);
  if (orientation && orientation->kind == spf::ValueKind::Enum && model.text(*orientation) == "F") {
    std::reverse(points.begin(), points.end());
  }
  return points;
}

// |Σ p_i × p_(i+1)|: twice the area of a planar loop, wherever its plane.
double vector_area(std::span<const Vec3> loop) {
  Vec3 sum{0, 0, 0};
  for (size_t i = 0; i < loop.size(); ++i) {
    sum = sum + cross(loop[i], loop[i + 1 == loop.size() ? 0 : i + 1]);
  }
  return length(sum);
}

}  // namespace

void mesh_poly_face(const spf::SpfModel& model, const spf::Entity& face, const Transform& transform,
                    ProductMesh& mesh) {
  std::optional<Polygon> outer;
  std::vector<Polygon> inner;
  for (uint64_t bound_id : read_reference_list(model, model.param(face, 0))) {
    const spf::Entity* bound = model.entity(bound_id);
    if (!bound) continue;
    auto loop = read_bound(model, *bound, transform);
    if (!loop) continue;
    if (!outer && iequals_ascii(model.type_name(*bound), "IFCFACEOUTERBOUND")) {
      outer = std::move(*loop);
    } else {
      inner.push_back(std::move(*loop));
    }
  }

  // Without a declared outer bound the largest loop is taken for it (the
  // later one on a tie).
  if (!outer) {
    if (inner.empty()) return;
    size_t best = 0;
    double best_area = vector_area(inner[0]);
    for (size_t i = 1; i < inner.size(); ++i) {
      double area = vector_area(inner[i]);
      if (area >= best_area) {
        best = i;
        best_area = area;
      }
    }
    outer = std::move(inner[best]);
    inner.erase(inner.begin() + static_cast<ptrdiff_t>(best));
  }

  auto normal = newell_normal(*outer);
  if (!normal) return;
  if (inner.empty()) {
    emit_planar(mesh, *outer);
    return;
  }
  // A face whose holes cannot be cut is drawn filled rather than lost.
  if (auto cut = triangulate_with_holes(*outer, *normal, inner)) {
    emit_triangulated(mesh, cut->points, cut->triangles, *normal);
  } else {
    emit_planar(mesh, *outer);
  }
}

void mesh_shell(const spf::SpfModel& model, uint64_t shell_id, const Transform& transform,
                ProductMesh& mesh) {
  const spf::Entity* shell = model.entity(shell_id);
  if (!shell) return;
  const spf::Value* faces = model.param(*shell, 0);
  if (!faces || faces->kind != spf::ValueKind::List) return;
  for (uint64_t face_id : read_reference_list(model, faces)) {
    const spf::Entity* face = model.entity(face_id);
    // Curved faces (IfcFaceSurface, IfcAdvancedFace) are not drawn.
    if (!face || model.type_name(*face) != "IFCFACE") continue;
    mesh_poly_face(model, *face, transform, mesh);
  }
}

}  // namespace quarnix::geometry
