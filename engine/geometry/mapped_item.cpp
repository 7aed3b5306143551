// Mapped items: a shared representation instanced under a transform.
#include "geometry/items.h"
#include "geometry/mesher.h"

namespace quarnix::geometry {

namespace {

// Mapped items nest at most this deep (levels 0 to 31 are drawn); deeper
// ones, cyclic mappings included, are cut off.
constexpr int kMaxMappedDepth = 31;

// The IfcCartesianTransformationOperator3D of a mapping target. The
// non-uniform subtype is read as uniform: its Scale2 and Scale3 are ignored.
GeomResult<Transform> mapping_target(const spf::SpfModel& model, uint64_t id) {
  const spf::Entity* e = model.entity(id);
  if (!e) return not_found(id);
  if (!model.type_name(*e).starts_with("IFCCARTESIANTRANSFORMATIONOPERATOR3D")) return invalid(id);
  auto axis1 = direction_attribute(model, model.param(*e, 0), id);
  if (!axis1) return axis1.error();
  auto origin = point_attribute(model, model.param(*e, 2), id);
  if (!origin) return origin.error();
  double scale = read_number(model, model.param(*e, 3)).value_or(1.0);
  auto axis3 = direction_attribute(model, model.param(*e, 4), id);
  if (!axis3) return axis3.error();

  auto frame = axis_frame(*origin, *axis3, *axis1, id);
  if (!frame) return frame;
  // Applied as given, zero and negative scales included.
  if (scale != 1.0) {
    frame->x = frame->x * scale;
    frame->y = frame->y * scale;
    frame->z = frame->z * scale;
  }
  return frame;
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
  for (uint64_t item : representation->items) {
    mesh_item(model, item, depth + 1, mapped, rebar, mesh);
  }
}

}  // namespace quarnix::geometry
