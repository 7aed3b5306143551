// Placements: parameter readers, axis placements, the placement chain check
// and object placement resolution.
#include "geometry/placement.h"

#include <array>
#include <cmath>
#include <string>

#include "geometry/alignment.h"
#include "geometry/mesher.h"

namespace quarnix::geometry {

using spf::SpfModel;
using spf::Value;
using spf::ValueKind;

std::optional<double> read_number(const SpfModel& model, const Value* v) {
  // Typed values and one-element lists wrap the number; unwrap iteratively
  // so a deeply nested value cannot exhaust the stack.
  while (v) {
    switch (v->kind) {
      case ValueKind::Real:
        return v->real;
      case ValueKind::Integer:
        return static_cast<double>(v->integer);
      case ValueKind::Typed:
      case ValueKind::List: {
        auto inner = model.items(*v);
        if (inner.size() != 1) return std::nullopt;
        v = &inner[0];
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

std::vector<double> read_coordinate_list(const SpfModel& model, const Value* v) {
  std::vector<double> out;
  if (!v || v->kind != ValueKind::List) return out;
  for (const Value& item : model.items(*v)) {
    if (auto d = read_number(model, &item)) out.push_back(*d);
  }
  return out;
}

std::vector<uint64_t> read_reference_list(const SpfModel& model, const Value* v) {
  std::vector<uint64_t> out;
  if (!v || v->kind != ValueKind::List) return out;
  auto items = model.items(*v);
  out.reserve(items.size());
  for (const Value& item : items) {
    if (item.kind == ValueKind::Ref) out.push_back(item.ref);
  }
  return out;
}

namespace {

// A coordinate list of exactly two numbers (z = 0) or three. Points are read
// by the thousand, so this counts in place instead of building a list.
std::optional<Vec3> point_of_list(const SpfModel& model, const Value& list) {
  if (list.kind != ValueKind::List) return std::nullopt;
  double c[3] = {0, 0, 0};
  size_t n = 0;
  for (const Value& item : model.items(list)) {
    auto d = read_number(model, &item);
    if (!d) continue;
    if (n == 3) return std::nullopt;
    c[n++] = *d;
  }
  if (n < 2) return std::nullopt;
  return Vec3{c[0], c[1], n == 3 ? c[2] : 0.0};
}

GeomResult<Vec3> read_point_entity(const SpfModel& model, uint64_t id, std::string_view type) {
  const spf::Entity* e = model.entity(id);
  if (!e) return not_found(id);
  if (model.type_name(*e) != type) return invalid(id);
  const Value* coords = model.param(*e, 0);
  if (!coords) return invalid(id);
  auto p = point_of_list(model, *coords);
  if (!p) return invalid(id);
  return *p;
}

}  // namespace

GeomResult<Vec3> read_cartesian_point(const SpfModel& model, uint64_t id) {
  return read_point_entity(model, id, "IFCCARTESIANPOINT");
}

GeomResult<Vec3> read_direction(const SpfModel& model, uint64_t id) {
  return read_point_entity(model, id, "IFCDIRECTION");
}

GeomResult<Vec3> point_attribute(const SpfModel& model, const Value* v, uint64_t owner) {
  if (!v) return Vec3{};
  if (v->kind == ValueKind::Ref) return read_cartesian_point(model, v->ref);
  if (v->kind == ValueKind::List) {
    auto p = point_of_list(model, *v);
    if (!p) return invalid(owner);
    return *p;
  }
  return Vec3{};
}

GeomResult<std::optional<Vec3>> direction_attribute(const SpfModel& model, const Value* v,
                                                    uint64_t owner) {
  if (!v) return std::optional<Vec3>{};
  if (v->kind == ValueKind::Ref) {
    auto d = read_direction(model, v->ref);
    if (!d) return d.error();
    return std::optional<Vec3>{*d};
  }
  if (v->kind == ValueKind::List) {
    auto p = point_of_list(model, *v);
    if (!p) return invalid(owner);
    return std::optional<Vec3>{*p};
  }
  return std::optional<Vec3>{};
}

GeomResult<Transform> axis_frame(Vec3 location, std::optional<Vec3> axis,
                                 std::optional<Vec3> ref_direction, uint64_t owner) {
  Vec3 a = axis.value_or(Vec3{0, 0, 1});
  Vec3 r = ref_direction.value_or(Vec3{1, 0, 0});
  // Only an exact zero is degenerate: nearly parallel input still gives a
  // frame, and the file's author gets what they wrote.
  double la = length(a);
  if (la == 0.0) return invalid(owner);
  Vec3 z = a / la;
  Vec3 rx = r - z * dot(z, r);
  double lr = length(rx);
  if (lr == 0.0) return invalid(owner);
  Vec3 x = rx / lr;
  return Transform{location, x, cross(z, x), z};
}

GeomResult<Transform> axis2_placement_3d(const SpfModel& model, uint64_t id) {
  const spf::Entity* e = model.entity(id);
  if (!e) return not_found(id);
  if (model.type_name(*e) != "IFCAXIS2PLACEMENT3D") return invalid(id);
  auto location = point_attribute(model, model.param(*e, 0), id);
  if (!location) return location.error();
  auto axis = direction_attribute(model, model.param(*e, 1), id);
  if (!axis) return axis.error();
  auto ref = direction_attribute(model, model.param(*e, 2), id);
  if (!ref) return ref.error();
  return axis_frame(*location, *axis, *ref, id);
}

GeomResult<Placement2D> axis2_placement_2d(const SpfModel& model, uint64_t id) {
  const spf::Entity* e = model.entity(id);
  if (!e) return not_found(id);
  if (model.type_name(*e) != "IFCAXIS2PLACEMENT2D") return invalid(id);
  Placement2D out;
  if (auto loc = read_ref(model.param(*e, 0))) {
    auto p = read_cartesian_point(model, *loc);
    if (!p) return p.error();
    out.origin = *p;
  }
  if (auto dir = read_ref(model.param(*e, 1))) {
    auto d = read_direction(model, *dir);
    if (!d) return d.error();
    // cos and sin of atan2(y, x), taken from the direction itself: square
    // root and division are exact to the last bit everywhere, the
    // trigonometric functions of the math libraries are not.
    double len = std::sqrt(d->x * d->x + d->y * d->y);
    if (len > 0 && std::isfinite(len)) {
      out.cos_angle = d->x / len;
      out.sin_angle = d->y / len;
    } else {
      double angle = std::atan2(d->y, d->x);
      out.cos_angle = std::cos(angle);
      out.sin_angle = std::sin(angle);
    }
  }
  return out;
}

namespace {

// An IfcGridAxis as a line in the grid's plane: a point on it and its
// direction, turned round when the axis does not run with its curve.
struct AxisLine {
  Vec3 point;
  Vec3 direction;
};

GeomResult<AxisLine> grid_axis_line(const SpfModel& model, uint64_t id) {
  const spf::Entity* e = model.entity(id);
  if (!e) return not_found(id);
  if (model.type_name(*e) != "IFCGRIDAXIS") return invalid(id);
  auto curve_id = read_ref(model.param(*e, 1));
  if (!curve_id) return invalid(id);
  const spf::Entity* curve = model.entity(*curve_id);
  if (!curve) return not_found(*curve_id);
  if (model.type_name(*curve) != "IFCPOLYLINE") return unsupported(*curve_id);
  auto points = read_reference_list(model, model.param(*curve, 0));
  if (points.size() < 2) return invalid(*curve_id);
  auto a = read_cartesian_point(model, points.front());
  if (!a) return a.error();
  auto b = read_cartesian_point(model, points.back());
  if (!b) return b.error();
  Vec3 d{b->x - a->x, b->y - a->y, 0};
  double l = std::sqrt(d.x * d.x + d.y * d.y);
  if (!(l > 0) || !std::isfinite(l) || !std::isfinite(a->x) || !std::isfinite(a->y)) {
    return invalid(id);
  }
  d = d / l;
  const Value* same_sense = model.param(*e, 2);
  if (same_sense && same_sense->kind == ValueKind::Enum && model.text(*same_sense) == "F") d = -d;
  return AxisLine{{a->x, a->y, 0}, d};
}

// An IfcVirtualGridIntersection: where its two axes cross, each moved by its
// offset to its left (the second axis by the second offset), lifted by the
// third offset. Also gives the first axis, which finds the grid.
struct GridPoint {
  Vec3 point;
  uint64_t first_axis = 0;
};

GeomResult<GridPoint> grid_intersection(const SpfModel& model, uint64_t id) {
  const spf::Entity* e = model.entity(id);
  if (!e) return not_found(id);
  if (model.type_name(*e) != "IFCVIRTUALGRIDINTERSECTION") return invalid(id);
  auto axes = read_reference_list(model, model.param(*e, 0));
  auto offsets = read_coordinate_list(model, model.param(*e, 1));
  if (axes.size() != 2 || offsets.size() > 3) return invalid(id);
  offsets.resize(3, 0.0);
  for (double o : offsets) {
    if (!std::isfinite(o)) return invalid(id);
  }
  auto a = grid_axis_line(model, axes[0]);
  if (!a) return a.error();
  auto b = grid_axis_line(model, axes[1]);
  if (!b) return b.error();
  Vec3 pa = a->point + Vec3{-a->direction.y, a->direction.x, 0} * offsets[0];
  Vec3 pb = b->point + Vec3{-b->direction.y, b->direction.x, 0} * offsets[1];
  double denominator = a->direction.x * b->direction.y - a->direction.y * b->direction.x;
  // Parallel axes never cross.
  if (std::fabs(denominator) < 1e-12) return invalid(id);
  Vec3 ab = pb - pa;
  double t = (ab.x * b->direction.y - ab.y * b->direction.x) / denominator;
  Vec3 p = pa + a->direction * t;
  p.z = offsets[2];
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return invalid(id);
  return GridPoint{p, axes[0]};
}

// Parameters of an IfcGridPlacement: the location and the reference
// direction; files of the newest schema put PlacementRelTo first.
struct GridPlacementParams {
  const Value* relative_to = nullptr;
  const Value* location = nullptr;
  const Value* ref_direction = nullptr;
};

GridPlacementParams grid_placement_params(const SpfModel& model, const spf::Entity& e) {
  if (e.count >= 3) return {model.param(e, 0), model.param(e, 1), model.param(e, 2)};
  return {nullptr, model.param(e, 0), model.param(e, 1)};
}

// The ObjectPlacement of the IfcGrid one of whose axis lists holds the axis,
// the first such grid in file order.
std::optional<uint64_t> grid_placement_of_axis(const SpfModel& model, uint64_t axis) {
  for (uint64_t grid_id : model.ids_of_type("IFCGRID")) {
    const spf::Entity* grid = model.entity(grid_id);
    if (!grid) continue;
    for (size_t k = 7; k <= 9; ++k) {
      const Value* list = model.param(*grid, k);
      if (!list || list->kind != ValueKind::List) continue;
      for (const Value& item : model.items(*list)) {
        if (item.kind == ValueKind::Ref && item.ref == axis) return read_ref(model.param(*grid, 5));
      }
    }
  }
  return std::nullopt;
}

// The placement an object placement is relative to (nullopt: the world).
// A local or linear placement names it; a grid placement is relative to its
// grid's placement, or failing a grid to what it names itself.
GeomResult<std::optional<uint64_t>> placement_parent(const SpfModel& model, uint64_t id) {
  const spf::Entity* e = model.entity(id);
  if (!e) return not_found(id);
  std::string_view type = model.type_name(*e);
  if (type == "IFCLOCALPLACEMENT" || type == "IFCLINEARPLACEMENT") {
    if (type == "IFCLINEARPLACEMENT" && !read_ref(model.param(*e, 1)) &&
        !read_ref(model.param(*e, 2))) {
      return invalid(id);
    }
    return read_ref(model.param(*e, 0));
  }
  if (type == "IFCGRIDPLACEMENT") {
    // Only the structure is needed here: axes whose lines cannot be read
    // fail the product placed there, not the whole placement graph.
    GridPlacementParams p = grid_placement_params(model, *e);
    auto location = read_ref(p.location);
    const spf::Entity* intersection = location ? model.entity(*location) : nullptr;
    if (!intersection || model.type_name(*intersection) != "IFCVIRTUALGRIDINTERSECTION") {
      return invalid(id);
    }
    auto axes = read_reference_list(model, model.param(*intersection, 0));
    if (axes.empty()) return invalid(id);
    if (auto grid = grid_placement_of_axis(model, axes.front())) return grid;
    return read_ref(p.relative_to);
  }
  return invalid(id);
}

GeomResult<Transform> grid_placement_frame(const SpfModel& model, const spf::Entity& e,
                                           uint64_t id) {
  GridPlacementParams p = grid_placement_params(model, e);
  auto location = read_ref(p.location);
  if (!location) return invalid(id);
  auto point = grid_intersection(model, *location);
  if (!point) return point.error();
  // Without a reference direction the placement is parallel to the grid.
  Vec3 x{1, 0, 0};
  if (auto ref = read_ref(p.ref_direction)) {
    const spf::Entity* r = model.entity(*ref);
    if (!r) return not_found(*ref);
    if (model.type_name(*r) == "IFCVIRTUALGRIDINTERSECTION") {
      auto towards = grid_intersection(model, *ref);
      if (!towards) return towards.error();
      Vec3 d{towards->point.x - point->point.x, towards->point.y - point->point.y, 0};
      if (d.x != 0.0 || d.y != 0.0) x = d;
    } else {
      auto d = read_direction(model, *ref);
      if (!d) return d.error();
      x = *d;
    }
  }
  return axis_frame(point->point, Vec3{0, 0, 1}, x, id);
}

// The placement's own transform, relative to its parent.
GeomResult<Transform> placement_local(const SpfModel& model, uint64_t id) {
  const spf::Entity* e = model.entity(id);
  if (!e) return not_found(id);
  std::string_view type = model.type_name(*e);
  if (type == "IFCLOCALPLACEMENT") {
    if (auto rel = read_ref(model.param(*e, 1))) return axis2_placement_3d(model, *rel);
    return Transform{};
  }
  if (type == "IFCGRIDPLACEMENT") return grid_placement_frame(model, *e, id);
  if (type == "IFCLINEARPLACEMENT") {
    // The file's own Cartesian equivalent, when given, is taken as it is.
    if (auto cartesian = read_ref(model.param(*e, 2))) return axis2_placement_3d(model, *cartesian);
    if (auto rel = read_ref(model.param(*e, 1))) return axis2_placement_linear(model, *rel);
    return invalid(id);
  }
  return invalid(id);
}

}  // namespace

Status validate_placement_chain(const SpfModel& model, uint64_t start_id) {
  std::array<uint64_t, kMaxPlacementDepth> visited;
  size_t count = 0;
  auto seen = [&](uint64_t id) {
    for (size_t i = 0; i < count; ++i) {
      if (visited[i] == id) return true;
    }
    return false;
  };
  uint64_t current = start_id;
  for (;;) {
    if (count == visited.size()) {
      if (seen(current)) {
        return fail("placement cycle detected at entity #" + std::to_string(current));
      }
      return fail("placement chain rooted at entity #" + std::to_string(start_id) +
                  " exceeds the maximum supported depth of " + std::to_string(kMaxPlacementDepth));
    }
    if (seen(current)) return fail("placement cycle detected at entity #" + std::to_string(current));
    visited[count++] = current;
    const spf::Entity* e = model.entity(current);
    if (!e) return fail("referenced instance #" + std::to_string(current) + " not found");
    auto parent = placement_parent(model, current);
    if (!parent) {
      return fail("entity #" + std::to_string(current) + " has invalid or incomplete parameters");
    }
    if (!*parent) return Status{};
    current = **parent;
  }
}

GeomResult<Transform> resolve_object_placement(const SpfModel& model, uint64_t product_id,
                                               PlacementCache& cache) {
  const spf::Entity* product = model.entity(product_id);
  if (!product) return not_found(product_id);
  auto start = read_ref(model.param(*product, 5));
  if (!start) return Transform{};
  if (const Transform* hit = cache.find(*start)) return *hit;
  if (!validate_placement_chain(model, *start)) return invalid(*start);

  // Walk up to the first cached ancestor or the root (at most 64 steps, the
  // chain is valid), then compose downwards, caching every level.
  std::array<uint64_t, kMaxPlacementDepth> chain;
  size_t depth = 0;
  const Transform* base = nullptr;
  for (uint64_t id = *start; depth < chain.size();) {
    if ((base = cache.find(id))) break;
    chain[depth++] = id;
    auto parent = placement_parent(model, id);
    if (!parent) return parent.error();
    if (!*parent) break;
    id = **parent;
  }

  Transform world;
  bool has_parent = base != nullptr;
  if (base) world = *base;
  while (depth > 0) {
    uint64_t id = chain[--depth];
    auto local = placement_local(model, id);
    if (!local) return local.error();
    world = has_parent ? compose(world, *local) : *local;
    has_parent = true;
    cache.insert(id, world);
  }
  return world;
}

}  // namespace quarnix::geometry
