// Mapped items: a shared representation instanced under a transform.
#include "geometry/boolean.h"
#include "geometry/items.h"
#include "geometry/mesher.h"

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

}  // namespace

void mesh_mapped_item(const spf::SpfModel& model, uint64_t id, int depth,
                      const Transform& transform, bool rebar, ProductMesh& mesh) {
  if (depth > kMaxMappedDepth) return;
  const spf::Entity* e = model.entity(id);
  if (!e) return;
  auto source_id = read_ref(model.param(*e, 0));
  auto target_id = read_ref(model.param(*e, 1));
  if (!source_id || !target_id) return;
  const spf::Entity* source = model.entity(*source_id);
  if (!source || source->count < 2) return;
  auto origin_id = read_ref(model.param(*source, 0));
  auto representation_id = read_ref(model.param(*source, 1));
  if (!origin_id || !representation_id) return;

  auto origin = axis2_placement_3d(model, *origin_id);
  if (!origin) return;
  auto target = mapping_target(model, *target_id);
  if (!target) return;
  auto representation = read_shape_representation(model, *representation_id);
  if (!representation) return;

  Transform mapped = compose(compose(transform, *target), *origin);
  if (!mirrors(mapped)) {
    for (uint64_t item : representation->items) {
      mesh_recorded_item(model, item, depth + 1, mapped, rebar, id, mesh);
    }
    return;
  }
  // The item meshers wind their faces for right-handed frames; a mirroring
  // operator would turn them inside out. So the items are meshed under the
  // frame's own mirror image, which is right-handed, and the finished
  // triangles are mirrored back and turned round.
  ProductMesh reflected;
  for (uint64_t item : representation->items) {
    mesh_recorded_item(model, item, depth + 1, mirrored_in_z(mapped), rebar, id, reflected);
  }
  unmirror_in_z(reflected);
  append_item_runs(mesh, reflected, mesh.indices.size());
  append_mesh(mesh, reflected);
}

}  // namespace quarnix::geometry
