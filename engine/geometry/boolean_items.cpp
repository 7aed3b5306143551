// Boolean results and clippings as representation items, with the
// half-space solids that only ever appear as their second operand.
#include <algorithm>
#include <cmath>

#include "geometry/boolean.h"
#include "geometry/internal.h"
#include "geometry/items.h"
#include "geometry/reuse.h"
#include "geometry/mesher.h"
#include "geometry/profile.h"

namespace quarnix::geometry {

namespace {

// Boolean operands nest at most this deep, cycles included.
constexpr int kMaxBooleanDepth = 31;
// First operands followed past that depth to find the solid to draw.
constexpr int kMaxFirstOperandChain = 100'000;
// Boolean results one item may hold, counted through every operand: an
// operand shared by both sides of each level doubles the work per level.
constexpr uint32_t kMaxNestedBooleans = 1000;

std::optional<BooleanOp> read_operator(const spf::SpfModel& model, const spf::Value* v) {
  if (!v || v->kind != spf::ValueKind::Enum) return std::nullopt;
  std::string_view name = model.text(*v);
  if (iequals_ascii(name, "DIFFERENCE")) return BooleanOp::Difference;
  if (iequals_ascii(name, "UNION")) return BooleanOp::Union;
  if (iequals_ascii(name, "INTERSECTION")) return BooleanOp::Intersection;
  return std::nullopt;
}

bool is_half_space(std::string_view type) {
  return type == "IFCHALFSPACESOLID" || type == "IFCBOXEDHALFSPACE" ||
         type == "IFCPOLYGONALBOUNDEDHALFSPACE";
}

Vec3 unit(Vec3 v) {
  double len = length(v);
  return len > 0 ? v / len : v;
}

// A right-handed orthonormal frame with the given origin and Z, X taken
// from `x_hint` where it is not parallel to Z.
Transform orthonormal(Vec3 origin, Vec3 z, Vec3 x_hint) {
  z = unit(z);
  Vec3 x = x_hint - z * dot(x_hint, z);
  if (!(length(x) > 1e-9)) x = std::fabs(z.x) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
  x = unit(x - z * dot(x, z));
  return {origin, x, cross(z, x), z};
}

// A closed prism: the outline (in the frame's XY plane, at least 3 points)
// swept along the frame's Z from z0 to z1, faces outwards whatever the
// outline's winding or the frame's handedness.
ProductMesh prism(const Transform& frame, const Polygon& outline, double z0, double z1) {
  Polygon bottom, top;
  for (Vec3 p : drop_repeated_points(outline)) {
    bottom.push_back(apply(frame, {p.x, p.y, z0}));
    top.push_back(apply(frame, {p.x, p.y, z1}));
  }
  ProductMesh mesh;
  Vec3 up = frame.z * (z1 - z0);
  auto n = newell_normal(bottom);
  if (!n) return mesh;
  if (dot(*n, up) < 0) {
    std::reverse(bottom.begin(), bottom.end());
    std::reverse(top.begin(), top.end());
  }
  emit_oriented(mesh, bottom, -up);
  emit_oriented(mesh, top, up);
  emit_walls(mesh, bottom, top);
  return mesh;
}

// The solid of a half-space, cut down to a box (or prism) reaching well
// past `around` on every side, so that it stands in for the unbounded set
// wherever the first operand is.
std::optional<ProductMesh> half_space(const spf::SpfModel& model, const spf::Entity& e,
                                      std::string_view type, const Transform& transform,
                                      const MeshBox& around, uint64_t& work) {
  auto surface_id = read_ref(model.param(e, 0));
  const spf::Entity* surface = surface_id ? model.entity(*surface_id) : nullptr;
  if (!surface || model.type_name(*surface) != "IFCPLANE") return std::nullopt;
  auto position_id = read_ref(model.param(*surface, 0));
  if (!position_id) return std::nullopt;
  auto local = axis2_placement_3d(model, *position_id);
  if (!local) return std::nullopt;
  Transform placed = compose(transform, *local);
  Transform plane = orthonormal(placed.origin, placed.z, placed.x);
  if (!(length(plane.z) > 0)) return std::nullopt;

  // TRUE: the plane's normal points away from the material.
  bool agreement = true;
  if (const spf::Value* flag = model.param(e, 1); flag && flag->kind == spf::ValueKind::Enum) {
    agreement = model.text(*flag) != "F";
  }

  Vec3 lo{around.min[0], around.min[1], around.min[2]};
  Vec3 hi{around.max[0], around.max[1], around.max[2]};
  Vec3 centre = (lo + hi) * 0.5;
  double diagonal = length(hi - lo);
  Vec3 from_origin = centre - plane.origin;
  double reach = diagonal + std::fabs(dot(from_origin, plane.z)) + 1;
  double cu = dot(from_origin, plane.x), cv = dot(from_origin, plane.y);
  Polygon square{{cu - reach, cv - reach, 0}, {cu + reach, cv - reach, 0},
                 {cu + reach, cv + reach, 0}, {cu - reach, cv + reach, 0}};
  ProductMesh box = agreement ? prism(plane, square, -2 * reach, 0) : prism(plane, square, 0, 2 * reach);
  if (type != "IFCPOLYGONALBOUNDEDHALFSPACE") return box;

  // The material is further bounded by a prism on the boundary polygon,
  // unbounded along its position's Z.
  auto boundary_position_id = read_ref(model.param(e, 2));
  auto boundary_id = read_ref(model.param(e, 3));
  if (!boundary_position_id || !boundary_id) return std::nullopt;
  auto boundary_local = axis2_placement_3d(model, *boundary_position_id);
  if (!boundary_local) return std::nullopt;
  Transform boundary_frame = compose(transform, *boundary_local);
  auto boundary = curve_points(model, *boundary_id);
  if (!boundary || drop_repeated_points(*boundary).size() < 3) return std::nullopt;
  // Sweep along the unit Z so that the reach is in world lengths, but keep
  // the frame's own X and Y so that a scaled mapping scales the outline.
  Vec3 z = unit(boundary_frame.z);
  double length_z = length(centre - boundary_frame.origin) + diagonal + 1;
  Transform sweep{boundary_frame.origin, boundary_frame.x, boundary_frame.y, z};
  ProductMesh bound = prism(sweep, *boundary, -length_z, length_z);
  BooleanResult clipped = solid_boolean(box, bound, BooleanOp::Intersection);
  work += clipped.work;
  if (clipped.outcome != BooleanOutcome::Done || clipped.mesh.indices.empty()) return std::nullopt;
  return std::move(clipped.mesh);
}

bool within(const MeshBox& inner, const MeshBox& outer) {
  for (int k = 0; k < 3; ++k) {
    double slack = 1e-6 * std::max(1.0, outer.max[k] - outer.min[k]);
    if (inner.min[k] < outer.min[k] - slack || inner.max[k] > outer.max[k] + slack) return false;
  }
  return true;
}

}  // namespace

std::optional<BooleanResult> cut_solid_checked(const ProductMesh& first, const ProductMesh& second,
                                               BooleanOp op, CutReport& report,
                                               std::span<const uint32_t> second_parts) {
  uint64_t spent = report.work + first.cuts.work + second.cuts.work;
  if (spent >= kProductCutWork) {
    report.over_budget = true;
    return std::nullopt;
  }
  BooleanLimits limits;
  limits.max_work = std::min<uint64_t>(limits.max_work, kProductCutWork - spent);
  BooleanResult r = solid_boolean(first, second, op, limits, second_parts);
  report.work += r.work;
  if (r.outcome == BooleanOutcome::OverBudget) report.over_budget = true;
  if (r.outcome != BooleanOutcome::Done || r.mesh.indices.empty()) return std::nullopt;
  // A difference or an intersection never reaches past its first operand;
  // if it seems to, something went wrong and the cut is not trusted.
  if (op != BooleanOp::Union && !within(mesh_box(r.mesh), mesh_box(first))) return std::nullopt;
  return r;
}

std::optional<ProductMesh> cut_solid(const ProductMesh& first, const ProductMesh& second,
                                     BooleanOp op, CutReport& report, bool* changed) {
  auto r = cut_solid_checked(first, second, op, report);
  if (!r) return std::nullopt;
  if (changed) *changed = r->changed;
  return std::move(r->mesh);
}

namespace {

// Past the depth the mesher follows, a boolean tree is drawn down to the
// first operand it nests: the solid everything below was cut from. A chain
// of first operands that never ends in a solid (a cycle) draws nothing.
void mesh_past_depth(const spf::SpfModel& model, uint64_t id, int depth, const Transform& transform,
                     bool rebar, ProductMesh& mesh) {
  mesh.cuts.booleans += 1;
  mesh.cuts.over_depth = true;
  uint64_t item = id;
  for (int step = 0; step < kMaxFirstOperandChain; ++step) {
    const spf::Entity* e = model.entity(item);
    if (!e) return;
    std::string_view type = model.type_name(*e);
    if (type != "IFCBOOLEANRESULT" && type != "IFCBOOLEANCLIPPINGRESULT") {
      ProductMesh first;
      mesh_item(model, item, depth, transform, rebar, first);
      append_mesh(mesh, first);
      return;
    }
    auto first = read_ref(model.param(*e, 1));
    if (!first) return;
    item = *first;
  }
}

}  // namespace

void mesh_boolean_result(const spf::SpfModel& model, uint64_t id, int depth,
                         const Transform& transform, bool rebar, ProductMesh& mesh) {
  if (depth > kMaxBooleanDepth) {
    mesh_past_depth(model, id, depth, transform, rebar, mesh);
    return;
  }
  // The kernel works on the operands' triangles.
  ExactTriangles exact;
  const spf::Entity* e = model.entity(id);
  if (!e) return;
  auto op = read_operator(model, model.param(*e, 0));
  auto first_id = read_ref(model.param(*e, 1));
  auto second_id = read_ref(model.param(*e, 2));
  if (!first_id) return;
  mesh.cuts.booleans += 1;

  ProductMesh first;
  mesh_item(model, *first_id, depth + 1, transform, rebar, first);
  if (first.indices.empty()) {
    mesh.cuts.add(first.cuts);
    return;
  }

  if (first.cuts.booleans >= kMaxNestedBooleans) {
    first.cuts.over_budget = true;
    append_mesh(mesh, first);
    return;
  }

  ProductMesh second;
  const spf::Entity* second_entity = second_id ? model.entity(*second_id) : nullptr;
  if (second_entity) {
    std::string_view type = model.type_name(*second_entity);
    if (is_half_space(type)) {
      if (auto solid = half_space(model, *second_entity, type, transform, mesh_box(first), second.cuts.work)) {
        CutReport kept = second.cuts;
        second = std::move(*solid);
        second.cuts = kept;
      }
    } else {
      mesh_item(model, *second_id, depth + 1, transform, rebar, second);
    }
  }

  if (second.cuts.booleans >= kMaxNestedBooleans) second.cuts.over_budget = true;
  std::optional<ProductMesh> result;
  if (op && !second.indices.empty() && !second.cuts.over_budget) result = cut_solid(first, second, *op, mesh.cuts);
  if (result) {
    mesh.cuts.booleans_cut += 1;
    result->cuts = first.cuts;
    result->cuts.add(second.cuts);
    append_mesh(mesh, *result);
    return;
  }
  // Drawn uncut: the first operand, and for a union the second beside it.
  append_mesh(mesh, first);
  if (op == BooleanOp::Union) {
    append_mesh(mesh, second);
  } else {
    mesh.cuts.add(second.cuts);
  }
}

}  // namespace quarnix::geometry
