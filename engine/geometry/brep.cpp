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
#include "geometry/reuse.h"
#include "geometry/surface.h"

namespace quarnix::geometry {

namespace {

bool within_tolerance(Vec3 a, Vec3 b) {
  return std::fabs(a.x - b.x) <= 1e-9 && std::fabs(a.y - b.y) <= 1e-9 &&
         std::fabs(a.z - b.z) <= 1e-9;
}

// Reads one bound's IfcPolyLoop into `out`: its points in the file's
// coordinates, cleaned of a repeated closing point and of near-duplicates.
// False when the bound cannot be drawn (nothing is then kept of it).
bool read_bound(const spf::SpfModel& model, const spf::Entity& bound, ShellLoops& out) {
  auto loop_id = read_ref(model.param(bound, 0));
  if (!loop_id) return false;
  const spf::Entity* loop = model.entity(*loop_id);
  if (!loop || model.type_name(*loop) != "IFCPOLYLOOP") return false;
  const spf::Value* list = model.param(*loop, 0);
  if (list && list->kind == spf::ValueKind::List && outline_past_budget(model.items(*list).size())) {
    out.over_budget = true;
    return false;
  }

  Polygon raw;
  for (uint64_t point_id : read_reference_list(model, list)) {
    auto p = read_cartesian_point(model, point_id);
    if (!p) return false;
    raw.push_back(*p);
  }
  if (raw.size() >= 2 && raw.back() == raw.front()) raw.pop_back();

  const size_t first = out.points.size();
  for (Vec3 p : raw) {
    if (out.points.size() > first && within_tolerance(out.points.back(), p)) continue;
    out.points.push_back(p);
  }
  if (out.points.size() - first < 3) {
    out.points.resize(first);
    return false;
  }
  ReadLoop read;
  read.first_point = static_cast<uint32_t>(first);
  read.point_count = static_cast<uint32_t>(out.points.size() - first);
  read.outer_bound = iequals_ascii(model.type_name(bound), "IFCFACEOUTERBOUND");
  const spf::Value* orientation = model.param(bound, 1);
  read.reversed = orientation && orientation->kind == spf::ValueKind::Enum &&
                  model.text(*orientation) == "F";
  out.loops.push_back(read);
  return true;
}

// Reads one IfcFace's bounds into `out` as its next face.
void read_face(const spf::SpfModel& model, const spf::Entity& face, ShellLoops& out) {
  ShellLoops::Face read;
  read.first_loop = static_cast<uint32_t>(out.loops.size());
  for (uint64_t bound_id : read_reference_list(model, model.param(face, 0))) {
    const spf::Entity* bound = model.entity(bound_id);
    if (bound && read_bound(model, *bound, out)) ++read.loop_count;
  }
  out.faces.push_back(read);
}

// |Σ p_i × p_(i+1)|: twice the area of a planar loop, wherever its plane.
double vector_area(std::span<const Vec3> loop) {
  Vec3 sum{0, 0, 0};
  for (size_t i = 0; i < loop.size(); ++i) {
    sum = sum + cross(loop[i], loop[i + 1 == loop.size() ? 0 : i + 1]);
  }
  return length(sum);
}

// One face placed by `transform` and drawn: every point placed on its own,
// then the loops oriented, the outer one chosen and the face triangulated in
// world coordinates.
void emit_face(const ShellLoops& shell, const ShellLoops::Face& face, const Transform& transform,
               ProductMesh& mesh) {
  std::optional<Polygon> outer;
  std::vector<Polygon> inner;
  for (uint32_t k = 0; k < face.loop_count; ++k) {
    const ReadLoop& loop = shell.loops[face.first_loop + k];
    Polygon points(loop.point_count);
    for (uint32_t i = 0; i < loop.point_count; ++i) {
      points[i] = finite_or_zero(apply(transform, shell.points[loop.first_point + i]));
    }
    if (loop.reversed) std::reverse(points.begin(), points.end());
    if (!outer && loop.outer_bound) {
      outer = std::move(points);
    } else {
      inner.push_back(std::move(points));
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

void emit_shell(const ShellLoops& shell, const Transform& transform, ProductMesh& mesh) {
  for (const ShellLoops::Face& face : shell.faces) emit_face(shell, face, transform, mesh);
}

}  // namespace

ShellLoops read_shell_loops(const spf::SpfModel& model, uint64_t shell_id) {
  ShellLoops out;
  const spf::Entity* shell = model.entity(shell_id);
  if (!shell) return out;
  const spf::Value* faces = model.param(*shell, 0);
  if (!faces || faces->kind != spf::ValueKind::List) return out;
  for (uint64_t face_id : read_reference_list(model, faces)) {
    const spf::Entity* face = model.entity(face_id);
    // Curved faces (IfcFaceSurface, IfcAdvancedFace) are not drawn.
    if (!face || model.type_name(*face) != "IFCFACE") continue;
    read_face(model, *face, out);
  }
  return out;
}

void mesh_poly_face(const spf::SpfModel& model, const spf::Entity& face, const Transform& transform,
                    ProductMesh& mesh) {
  ShellLoops one;
  read_face(model, face, one);
  emit_shell(one, transform, mesh);
}

void mesh_shell(const spf::SpfModel& model, uint64_t shell_id, const Transform& transform,
                ProductMesh& mesh) {
  // Within a product's meshing the shell is read once per batch, however
  // many instances or products place it.
  if (MeshScope* scope = active_mesh_scope()) {
    const ShellLoops& shell = scope->reuse.shell(model, shell_id);
    if (shell.over_budget) {
      // Read once, but past the budget on every use, as a fresh read is.
      scope->outline_over_budget = true;
      return;
    }
    emit_shell(shell, transform, mesh);
    return;
  }
  ShellLoops shell = read_shell_loops(model, shell_id);
  if (shell.over_budget) return;
  emit_shell(shell, transform, mesh);
}

}  // namespace quarnix::geometry
