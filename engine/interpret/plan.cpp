#include "interpret/plan.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/capacity.h"
#include "common/progress.h"
#include "geometry/budget.h"
#include "geometry/placement.h"
#include "geometry/trig.h"
#include "interpret/identity.h"
#include "interpret/mesh_cache.h"
#include "interpret/numbers.h"
#include "interpret/spatial.h"
#include "interpret/units.h"

namespace quarnix::interpret {
namespace {

using spf::Entity;
using spf::SpfModel;
using spf::Value;
using spf::ValueKind;


// Every IfcLocalPlacement in ascending id order must resolve; the first
// broken chain fails the whole pass.
Status check_placements(const SpfModel& model, const std::vector<uint64_t>& ids) {
  for (uint64_t id : ids) {
    const Entity* entity = model.entity(id);
    if (!entity || model.type_name(*entity) != "IFCLOCALPLACEMENT") continue;
    Status status = geometry::validate_placement_chain(model, id);
    if (!status) return fail("invalid local placement graph: " + status.error());
  }
  return {};
}

// Every instance id, ascending. Files usually number their instances in
// order already; when not, their ids are still mostly dense, and marking
// them over their range orders them in linear time.
std::vector<uint64_t> ascending_ids(const SpfModel& model) {
  std::vector<uint64_t> ids = model.all_ids();
  if (ids.empty() || std::is_sorted(ids.begin(), ids.end())) return ids;
  const auto [lo, hi] = std::minmax_element(ids.begin(), ids.end());
  const uint64_t first = *lo, span = *hi - *lo;
  if (span / 4 <= ids.size()) {
    std::vector<bool> present(span + 1, false);
    for (uint64_t id : ids) present[id - first] = true;
    std::vector<uint64_t> ordered;
    ordered.reserve(ids.size());
    for (uint64_t k = 0; k <= span; ++k) {
      if (present[k]) ordered.push_back(first + k);
    }
    // A repeated id would be lost by the marks: then sort after all.
    if (ordered.size() == ids.size()) return ordered;
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

uint32_t saturating_count(size_t n) {
  return n > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                  : static_cast<uint32_t>(n);
}

}  // namespace

std::optional<BoundingBox> mesh_bounds(const geometry::ProductMesh& mesh) {
  if (mesh.positions.size() < 3) return std::nullopt;
  constexpr double inf = std::numeric_limits<double>::infinity();
  BoundingBox box{inf, inf, inf, -inf, -inf, -inf};
  for (size_t i = 0; i + 2 < mesh.positions.size(); i += 3) {
    for (size_t axis = 0; axis < 3; ++axis) {
      const double v = mesh.positions[i + axis];
      // Comparisons with NaN are false, so NaN coordinates are passed over.
      if (v < box[axis]) box[axis] = v;
      if (v > box[axis + 3]) box[axis + 3] = v;
    }
  }
  return box;
}

uint64_t product_vertex_estimate(const SpfModel& model, const Entity& product) {
  const Entity* shape = ref_param_of_type(model, product, 6, "IFCPRODUCTDEFINITIONSHAPE");
  if (!shape) return 0;
  const Value* representations = model.param(*shape, 2);
  if (!representations || representations->kind != ValueKind::List) return 0;
  uint64_t estimate = 0;
  for (const Value& rep_ref : model.items(*representations)) {
    if (rep_ref.kind != ValueKind::Ref) continue;
    const Entity* rep = model.entity(rep_ref.ref);
    if (!rep || model.type_name(*rep) != "IFCSHAPEREPRESENTATION") continue;
    const Value* items = model.param(*rep, 3);
    if (!items || items->kind != ValueKind::List) continue;
    for (const Value& item : model.items(*items))
      if (item.kind == ValueKind::Ref)
        estimate = saturating_add(estimate, geometry::vertex_estimate(model, item.ref, 0));
  }
  return estimate;
}

Result<MeshPlan> plan_model(const SpfModel& model, bool retain_meshes, ProductMeshCache* keep) {
  MeshPlan plan;
  plan.scale = length_scale(model);

  const std::vector<Storey> storeys = storey_list(model);
  plan.opening_map = opening_map(model);
  const ContainmentMap containment = containment_map(model);
  const StoreyLevels levels(storeys, containment);
  const AggregationMap aggregation = aggregation_map(model);

  const std::vector<uint64_t> ids = ascending_ids(model);

  // A file cut short refers to instances past the cut: its broken chains
  // only leave their products undrawn.
  if (!model.cut_short()) {
    if (Status placements = check_placements(model, ids); !placements) return fail(placements.error());
  }

  geometry::PlacementCache cache;
  // Arcs are split to a tolerance in millimetres: the model's unit says how
  // many of its own units that is. Chunks are meshed under the same one.
  geometry::ArcTolerance arcs(plan.scale);
  BooleanBodies boolean_bodies;
  uint64_t file_triangles_left = geometry::file_triangle_budget(model.input_bytes());
  uint64_t walked = 0;
  for (uint64_t id : ids) {
    report_progress(ProgressPhase::Planning, walked++, ids.size());
    const Entity* entity = model.entity(id);
    if (!entity || !is_product_candidate(model, *entity)) continue;
    const int64_t level = is_drawn_spatial_type(model.type_name(*entity))
                              ? levels.spatial_level_of(id, aggregation)
                              : levels.level_of(id);
    bool over_budget = false;
    geometry::MeshNotes notes;
    // The plan itself keeps counts and boxes only; a mesh that is kept for
    // later must have the real triangles. A host with openings always gets
    // them (its cuts work on them); a body with a boolean result gets them
    // whenever its mesh can be kept for its chunk.
    const auto voids = plan.opening_map.find(id);
    const bool voided = voids != plan.opening_map.end() && !voids->second.empty();
    const bool exact =
        retain_meshes || voided || (keep && keep->keeps() && boolean_bodies.has_boolean(model, *entity, &cache));
    std::optional<geometry::ProductMesh> mesh = geometry::mesh_product_budgeted(
        model, id, plan.scale, plan.opening_map, cache, over_budget, !exact, &notes,
        std::min(file_triangles_left, geometry::kMaxProductTriangles));
    if (over_budget) {
      // Not planned, so no chunk will try to mesh it again.
      // When less than a product's own budget was left of the file's, the
      // file's allowance is what ran out.
      plan.over_budget.push_back({id, level, product_vertex_estimate(model, *entity),
                                  element_identity(*string_param(model, *entity, 0)),
                                  file_triangles_left < geometry::kMaxProductTriangles});
      continue;
    }
    if (!mesh) {
      if (notes.unsupported_items > 0 || notes.past_depth) {
        plan.left_out.push_back({id, level, element_identity(*string_param(model, *entity, 0)),
                                 notes.past_depth});
      }
      continue;
    }
    // The whole file's allowance, spent in #id order, so which products it
    // leaves out does not depend on anything but the file.
    const uint64_t triangles = mesh->index_count() / 3;
    if (triangles > file_triangles_left) {
      plan.over_budget.push_back({id, level, product_vertex_estimate(model, *entity),
                                  element_identity(*string_param(model, *entity, 0)), true});
      continue;
    }
    file_triangles_left -= triangles;

    PlannedProduct product;
    product.instance_id = id;
    product.instance_index = static_cast<uint32_t>(plan.products.size());
    product.storey_level = level;
    product.vertex_estimate = product_vertex_estimate(model, *entity);
    product.bounding_box = mesh_bounds(*mesh);
    product.vertex_count = saturating_count(mesh->vertex_count());
    product.index_count = saturating_count(mesh->index_count());
    product.cuts = mesh->cuts;
    product.unsupported_items = notes.unsupported_items;
    product.past_depth = notes.past_depth;
    plan.products.push_back(product);
    plan.guid_table.push_back(element_identity(*string_param(model, *entity, 0)));
    if (retain_meshes) {
      plan.retained_meshes.push_back({product.instance_index, std::move(*mesh)});
    } else if (keep && exact) {
      keep->offer(product.instance_index, std::move(*mesh));
    }
  }

  report_progress(ProgressPhase::Planning, ids.size(), ids.size());

  // The plan lives as long as the session: give back the growth slack of
  // the per-product lists (their reported capacity is then their length).
  plan.products.shrink_to_fit();
  plan.guid_table.shrink_to_fit();
  plan.chunks = cut_chunks(plan.products);
  plan.storey_names = storey_names(model, storeys);
  plan.georef = read_georef(model);
  return plan;
}

}  // namespace quarnix::interpret
