// Mapped items: a shared representation instanced under a transform.
#include "geometry/boolean.h"
#include "geometry/budget.h"
#include "geometry/items.h"
#include "geometry/mesher.h"
#include "geometry/reuse.h"

#include <algorithm>
#include <map>
#include <utility>

namespace quarnix::geometry {

namespace {

// Mapped items nest at most this deep (levels 0 to 31 are drawn); deeper
// ones, cyclic mappings included, are cut off.
constexpr int kMaxMappedDepth = 31;

// The IfcCartesianTransformationOperator3D of a mapping target. The
// non-uniform subtype scales its X, Y and Z axes by Scale, Scale2 and
// Scale3; an omitted Scale2 or Scale3 is Scale, an omitted Scale is 1.
GeomResult<Transform> mapping_target(const spf::SpfModel& model, uint64_t id) {
  const spf::Entity* e = model.entity(id);
  if (!e) return not_found(id);
  std::string_view type = model.type_name(*e);
  if (!type.starts_with("IFCCARTESIANTRANSFORMATIONOPERATOR3D")) return invalid(id);
  bool non_uniform = type == "IFCCARTESIANTRANSFORMATIONOPERATOR3DNONUNIFORM";
  auto axis1 = direction_attribute(model, model.param(*e, 0), id);
  if (!axis1) return axis1.error();
  auto origin = point_attribute(model, model.param(*e, 2), id);
  if (!origin) return origin.error();
  double scale = read_number(model, model.param(*e, 3)).value_or(1.0);
  auto axis3 = direction_attribute(model, model.param(*e, 4), id);
  if (!axis3) return axis3.error();
  double scale2 = scale, scale3 = scale;
  if (non_uniform) {
    scale2 = read_number(model, model.param(*e, 5)).value_or(scale);
    scale3 = read_number(model, model.param(*e, 6)).value_or(scale);
  }

  auto frame = axis_frame(*origin, *axis3, *axis1, id);
  if (!frame) return frame;
  // Applied as given, zero and negative scales included.
  if (scale != 1.0) frame->x = frame->x * scale;
  if (scale2 != 1.0) frame->y = frame->y * scale2;
  if (scale3 != 1.0) frame->z = frame->z * scale3;
  return frame;
}

// True when the frame turns a right-handed triple into a left-handed one.
bool mirrors(const Transform& t) { return dot(cross(t.x, t.y), t.z) < 0; }

// The frame seen in the mirror z -> -z.
Transform mirrored_in_z(Transform t) {
  t.origin.z = -t.origin.z;
  t.x.z = -t.x.z;
  t.y.z = -t.y.z;
  t.z.z = -t.z.z;
  return t;
}

// Takes a mesh back through the mirror z -> -z: negating is exact, so the
// points land where the mirrored frame would have put them, and each
// triangle is turned round to keep facing outwards.
void unmirror_in_z(ProductMesh& mesh) {
  for (size_t i = 2; i < mesh.positions.size(); i += 3) mesh.positions[i] = -mesh.positions[i];
  for (size_t i = 2; i < mesh.normals.size(); i += 3) mesh.normals[i] = -mesh.normals[i];
  for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
    std::swap(mesh.indices[i + 1], mesh.indices[i + 2]);
  }
}

// Counts the mapped-item instances below one item reached at `depth`,
// following exactly what the mesher follows: mapped items into their
// representation, boolean results into both operands, CSG solids into their
// root. Results are kept per (item, depth), so a representation placed many
// times, or a chain of them each placing the next twice, is counted once per
// depth and the walk stays linear in the file.
class InstanceCounter {
 public:
  InstanceCounter(const spf::SpfModel& model, uint64_t cap) : model_(model), cap_(cap) {}

  uint64_t count(uint64_t id, int depth) {
    if (depth > kMaxMappedDepth) return 0;
    const uint64_t key = id * 64 + static_cast<uint64_t>(depth);
    if (auto it = memo_.find(key); it != memo_.end()) return it->second;
    uint64_t n = 0;
    if (const spf::Entity* e = model_.entity(id)) {
      std::string_view type = model_.type_name(*e);
      if (type == "IFCMAPPEDITEM") {
        n = 1;
        const spf::Entity* source = nullptr;
        if (auto source_id = read_ref(model_.param(*e, 0))) source = model_.entity(*source_id);
        if (source && source->count >= 2) {
          if (auto rep = read_ref(model_.param(*source, 1))) {
            if (auto representation = read_shape_representation(model_, *rep)) {
              for (uint64_t item : representation->items) n = add(n, count(item, depth + 1));
            }
          }
        }
      } else if (type == "IFCBOOLEANRESULT" || type == "IFCBOOLEANCLIPPINGRESULT") {
        for (size_t k = 1; k <= 2; ++k) {
          if (auto operand = read_ref(model_.param(*e, k))) n = add(n, count(*operand, depth + 1));
        }
      } else if (type == "IFCCSGSOLID") {
        if (auto root = read_ref(model_.param(*e, 0))) n = count(*root, depth + 1);
      }
    }
    memo_.emplace(key, n);
    return n;
  }

  uint64_t add(uint64_t a, uint64_t b) const { return std::min(a + b, cap_ + 1); }

 private:
  const spf::SpfModel& model_;
  uint64_t cap_;
  std::map<uint64_t, uint64_t> memo_;
};

}  // namespace

uint64_t mapped_instance_count(const spf::SpfModel& model, std::span<const uint64_t> items,
                               uint64_t cap) {
  // cap + 1 must not wrap, and a + b of two saturated figures must not either.
  cap = std::min<uint64_t>(cap, uint64_t{1} << 62);
  InstanceCounter counter(model, cap);
  uint64_t n = 0;
  for (uint64_t item : items) n = counter.add(n, counter.count(item, 0));
  return n;
}

std::optional<MappedSource> read_mapped_source(const spf::SpfModel& model, uint64_t id) {
  const spf::Entity* e = model.entity(id);
  if (!e) return std::nullopt;
  auto source_id = read_ref(model.param(*e, 0));
  auto target_id = read_ref(model.param(*e, 1));
  if (!source_id || !target_id) return std::nullopt;
  const spf::Entity* source = model.entity(*source_id);
  if (!source || source->count < 2) return std::nullopt;
  auto origin_id = read_ref(model.param(*source, 0));
  auto representation_id = read_ref(model.param(*source, 1));
  if (!origin_id || !representation_id) return std::nullopt;

  auto origin = axis2_placement_3d(model, *origin_id);
  if (!origin) return std::nullopt;
  auto target = mapping_target(model, *target_id);
  if (!target) return std::nullopt;
  auto representation = read_shape_representation(model, *representation_id);
  if (!representation) return std::nullopt;
  return MappedSource{*origin, *target, std::move(representation->items)};
}

void mesh_mapped_item(const spf::SpfModel& model, uint64_t id, int depth,
                      const Transform& transform, bool rebar, ProductMesh& mesh) {
  if (depth > kMaxMappedDepth) {
    note_past_depth();
    return;
  }
  // A representation map placed many times is read once per batch; each
  // instance composes its own transform from the same parts.
  MeshScope* scope = active_mesh_scope();
  auto read = scope ? scope->reuse.mapped(model, id) : read_mapped_source(model, id);
  if (!read) return;

  Transform mapped = compose(compose(transform, read->target), read->origin);
  // The instance count bounds how many representations are placed; this
  // bounds what they add up to when each of them is heavy.
  auto full = [&](const ProductMesh& extra) {
    return mesh_over_budget(mesh.indices.size() + extra.indices.size(),
                            mesh.vertex_count() + extra.vertex_count());
  };
  if (!mirrors(mapped)) {
    for (uint64_t item : read->items) {
      if (full(ProductMesh{})) return;
      mesh_recorded_item(model, item, depth + 1, mapped, rebar, id, mesh);
    }
    return;
  }
  // The item meshers wind their faces for right-handed frames; a mirroring
  // operator would turn them inside out. So the items are meshed under the
  // frame's own mirror image, which is right-handed, and the finished
  // triangles are mirrored back and turned round.
  ProductMesh reflected;
  for (uint64_t item : read->items) {
    if (full(reflected)) break;
    mesh_recorded_item(model, item, depth + 1, mirrored_in_z(mapped), rebar, id, reflected);
  }
  unmirror_in_z(reflected);
  append_item_runs(mesh, reflected, mesh.indices.size());
  append_mesh(mesh, reflected);
}

}  // namespace quarnix::geometry
