// The vertex estimate: a budget guessed from entity types and list lengths
// before anything is meshed. Chunking uses real counts; this only feeds the
// manifest.
#include <unordered_map>

#include "geometry/internal.h"
#include "geometry/items.h"
#include "geometry/mesher.h"
#include "geometry/profile.h"

namespace quarnix::geometry {

namespace {

constexpr uint64_t kUnknownEstimate = 24;
// Nested items past this depth are not looked into.
constexpr int kMaxEstimateDepth = 8;

uint64_t list_length(const spf::SpfModel& model, const spf::Value* v) {
  return v && v->kind == spf::ValueKind::List ? model.items(*v).size() : 0;
}

// The length of the list in parameter 0 of the entity `ref` points to.
std::optional<uint64_t> referenced_list_length(const spf::SpfModel& model, const spf::Value* ref) {
  auto id = read_ref(ref);
  if (!id) return std::nullopt;
  const spf::Entity* e = model.entity(*id);
  return e ? list_length(model, model.param(*e, 0)) : 0;
}

// Estimates already made in one walk, by item and depth: an item's estimate
// only depends on those two, and a mapped item may list the same nested
// items many times over at every level (or itself again), which without it
// costs the fan-out to the power of the depth.
using EstimateMemo = std::unordered_map<uint64_t, uint64_t>;

uint64_t estimate(const spf::SpfModel& model, uint64_t item_id, int depth, EstimateMemo* memo);

// The estimate of a nested item, through the walk's memo (made by the
// first item that nests others).
uint64_t nested_estimate(const spf::SpfModel& model, uint64_t item_id, int depth, EstimateMemo*& memo,
                         EstimateMemo& local) {
  if (!memo) memo = &local;
  if (depth > kMaxEstimateDepth) return kUnknownEstimate;
  const uint64_t key = item_id * (kMaxEstimateDepth + 1) + static_cast<uint64_t>(depth);
  if (auto hit = memo->find(key); hit != memo->end()) return hit->second;
  const uint64_t value = estimate(model, item_id, depth, memo);
  memo->emplace(key, value);
  return value;
}

uint64_t estimate(const spf::SpfModel& model, uint64_t item_id, int depth, EstimateMemo* memo) {
  const spf::Entity* e = model.entity(item_id);
  if (depth > kMaxEstimateDepth || !e) return kUnknownEstimate;
  std::string_view type = model.type_name(*e);
  const spf::Value* first = model.param(*e, 0);

  if (type == "IFCTRIANGULATEDFACESET" || type == "IFCPOLYGONALFACESET") {
    return referenced_list_length(model, first).value_or(kUnknownEstimate);
  }
  if (type == "IFCFACETEDBREP" || type == "IFCADVANCEDBREP" || type == "IFCMANIFOLDSOLIDBREP") {
    auto faces = referenced_list_length(model, first);
    return faces ? saturating_mul(4, *faces) : kUnknownEstimate;
  }
  if (type == "IFCCLOSEDSHELL" || type == "IFCOPENSHELL" || type == "IFCCONNECTEDFACESET") {
    return saturating_mul(4, list_length(model, first));
  }
  if (type == "IFCSHELLBASEDSURFACEMODEL" || type == "IFCFACEBASEDSURFACEMODEL") {
    if (!first || first->kind != spf::ValueKind::List) return kUnknownEstimate;
    uint64_t sum = 0;
    for (const spf::Value& shell : model.items(*first)) {
      if (shell.kind != spf::ValueKind::Ref) continue;
      sum = saturating_add(sum, saturating_mul(4, referenced_list_length(model, &shell).value_or(0)));
    }
    return sum == 0 ? kUnknownEstimate : sum;
  }
  if (type == "IFCEXTRUDEDAREASOLID") {
    auto profile = read_ref(first);
    return profile ? saturating_mul(6, profile_point_estimate(model, *profile)) : kUnknownEstimate;
  }
  if (type == "IFCBOOLEANRESULT" || type == "IFCBOOLEANCLIPPINGRESULT") {
    // A cut adds about as many corners as its second operand has.
    auto first_id = read_ref(model.param(*e, 1));
    auto second_id = read_ref(model.param(*e, 2));
    EstimateMemo local;
    uint64_t a = first_id ? nested_estimate(model, *first_id, depth + 1, memo, local) : kUnknownEstimate;
    uint64_t b = second_id ? nested_estimate(model, *second_id, depth + 1, memo, local) : kUnknownEstimate;
    return saturating_add(a, b);
  }
  if (type == "IFCMAPPEDITEM") {
    auto source_id = read_ref(first);
    const spf::Entity* source = source_id ? model.entity(*source_id) : nullptr;
    if (!source || source->count < 2) return kUnknownEstimate;
    auto representation_id = read_ref(model.param(*source, 1));
    if (!representation_id) return kUnknownEstimate;
    auto representation = read_shape_representation(model, *representation_id);
    if (!representation) return kUnknownEstimate;
    EstimateMemo local;
    uint64_t sum = 0;
    for (uint64_t item : representation->items) {
      sum = saturating_add(sum, nested_estimate(model, item, depth + 1, memo, local));
    }
    return sum == 0 ? kUnknownEstimate : sum;
  }
  return kUnknownEstimate;
}

}  // namespace

uint64_t vertex_estimate(const spf::SpfModel& model, uint64_t item_id, int depth) {
  return estimate(model, item_id, depth, nullptr);
}

}  // namespace quarnix::geometry
