/*
 * Reads the spatial structure of an IFC model: the storeys by elevation, which structure contains
 * an element, which whole a part belongs to, and which openings cut which host. Each map comes
 * from its own walk over the relationship entities, and those with too few parameters are skipped.
 * StoreyLevels then combines the results of storey_list and containment_map, and for the longer
 * climb also aggregation_map, to give a product a storey level counted from 1. A product that
 * cannot be placed gets level 1.
 */
#include "interpret/spatial.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "interpret/numbers.h"

namespace quarnix::interpret {
namespace {

using spf::Entity;
using spf::SpfModel;
using spf::Value;
using spf::ValueKind;

// IEEE 754 totalOrder as a signed integer key: negative values (and
// negative NaNs) have their magnitude bits flipped so that they sort below
// -0.0, which sorts below +0.0.
int64_t total_order_key(double value) {
  int64_t bits;  // std::bit_cast is missing from the wasm build's libc++
  std::memcpy(&bits, &value, sizeof bits);
  // The shift copies the sign into all 64 bits, and the unsigned shift by one clears the top bit
  // again. Negative values thus have all bits but the sign flipped, while positive ones are left
  // alone. -0.0 becomes -1 and +0.0 stays 0, so they sort in that order.
  return bits ^ static_cast<int64_t>(static_cast<uint64_t>(bits >> 63) >> 1);
}

// Entities of one type in file order whose parameter list is long enough.
template <class Visit>
void for_each_relationship(const SpfModel& model, std::string_view type, size_t min_params,
                           Visit visit) {
  for (uint64_t id : model.ids_of_type(type)) {
    const Entity* rel = model.entity(id);
    // Callers ask for one parameter more than the highest index they read. That is why they use
    // those parameters without a null test.
    if (rel && rel->count >= min_params) visit(*rel);
  }
}

}  // namespace

// Finds storeys through the aggregations that list them, so one that belongs to no whole is not
// returned.
std::vector<Storey> storey_list(const SpfModel& model) {
  std::vector<Storey> storeys;
  for_each_relationship(model, "IFCRELAGGREGATES", 6, [&](const Entity& rel) {
    const Value* related = model.param(rel, 5);
    if (related->kind != ValueKind::List) return;
    for (const Value& member : model.items(*related)) {
      if (member.kind != ValueKind::Ref) continue;
      const Entity* storey = model.entity(member.ref);
      if (!storey || model.type_name(*storey) != "IFCBUILDINGSTOREY") continue;
      // A storey without a readable elevation is placed at 0.0, so it still gets a level.
      storeys.push_back({member.ref, number_param(model, *storey, 9).value_or(0.0)});
    }
  });
  // Comparing integer keys gives even NaN a fixed place; comparing the doubles with < would break
  // the ordering that the sort requires. Storeys of equal elevation stay in file order.
  std::stable_sort(storeys.begin(), storeys.end(), [](const Storey& a, const Storey& b) {
    return total_order_key(a.elevation) < total_order_key(b.elevation);
  });
  storeys.erase(std::unique(storeys.begin(), storeys.end(),
                            [](const Storey& a, const Storey& b) { return a.id == b.id; }),
                storeys.end());
  return storeys;
}

// Returns one entry per storey in the same order. A storey without a name gets an empty optional,
// so that positions in both lists keep matching.
std::vector<std::optional<std::string>> storey_names(const SpfModel& model,
                                                     const std::vector<Storey>& storeys) {
  std::vector<std::optional<std::string>> names;
  names.reserve(storeys.size());
  for (const Storey& storey : storeys) {
    const Entity* entity = model.entity(storey.id);
    const auto name = entity ? string_param(model, *entity, 2) : std::nullopt;
    names.push_back(name ? std::optional<std::string>(std::string(*name)) : std::nullopt);
  }
  return names;
}

// emplace does not overwrite, so an element listed in several structures stays with the first one
// in the file.
ContainmentMap containment_map(const SpfModel& model) {
  ContainmentMap map;
  for_each_relationship(model, "IFCRELCONTAINEDINSPATIALSTRUCTURE", 6, [&](const Entity& rel) {
    const Value* elements = model.param(rel, 4);
    const auto structure = ref_param(model, rel, 5);
    if (elements->kind != ValueKind::List || !structure) return;
    for (const Value& member : model.items(*elements))
      if (member.kind == ValueKind::Ref) map.emplace(member.ref, *structure);
  });
  return map;
}

// Works in two passes, because the second needs the complete openings of every whole before it can
// hand them to the parts.
geometry::OpeningMap opening_map(const SpfModel& model) {
  geometry::OpeningMap map;
  for_each_relationship(model, "IFCRELVOIDSELEMENT", 6, [&](const Entity& rel) {
    const auto host = ref_param(model, rel, 4);
    const auto opening = ref_param(model, rel, 5);
    if (host && opening) map[*host].push_back(*opening);
  });
  // An opening in a whole that has no body of its own (a roof made of
  // slabs, a skylight voiding the roof) is cut from its parts instead.
  for_each_relationship(model, "IFCRELAGGREGATES", 6, [&](const Entity& rel) {
    const auto whole = ref_param(model, rel, 4);
    if (!whole) return;
    const auto voids = map.find(*whole);
    const Entity* whole_entity = model.entity(*whole);
    if (voids == map.end() || !whole_entity) return;
    const Value* body = model.param(*whole_entity, 6);
    // A whole with a representation of its own is cut directly, so its parts are left alone.
    if (body && body->kind == ValueKind::Ref) return;
    const Value* parts = model.param(rel, 5);
    if (parts->kind != ValueKind::List) return;
    // Copied before the loop, because map[part.ref] can insert an entry and an insertion may
    // invalidate voids.
    const std::vector<uint64_t> openings = voids->second;
    for (const Value& part : model.items(*parts)) {
      // A whole that lists itself as a part would otherwise receive its own openings a second
      // time.
      if (part.kind != ValueKind::Ref || part.ref == *whole) continue;
      auto& into = map[part.ref];
      // Added after the openings the part already has. The whole keeps its entry too.
      into.insert(into.end(), openings.begin(), openings.end());
    }
  });
  return map;
}

// The first whole of a part wins, as in containment_map. A part that names itself as its whole is
// dropped, so a climb does not get stuck on it.
AggregationMap aggregation_map(const SpfModel& model) {
  AggregationMap map;
  for_each_relationship(model, "IFCRELAGGREGATES", 6, [&](const Entity& rel) {
    const auto whole = ref_param(model, rel, 4);
    const Value* parts = model.param(rel, 5);
    if (!whole || parts->kind != ValueKind::List) return;
    for (const Value& part : model.items(*parts))
      if (part.kind == ValueKind::Ref && part.ref != *whole) map.emplace(part.ref, *whole);
  });
  return map;
}

bool is_drawn_spatial_type(std::string_view type) {
  return type == "IFCSITE" || type == "IFCSPACE" || type == "IFCSPATIALZONE";
}

// A first filter only: it asks for a string as the first parameter, where rooted entities keep
// their GlobalId, and rules out certain classes. Other entities may begin with a string too, so
// passing does not prove that an entity is a product.
bool is_product_candidate(const SpfModel& model, const Entity& entity) {
  const Value* global_id = model.param(entity, 0);
  if (!global_id || global_id->kind != ValueKind::String) return false;
  static constexpr std::string_view kExcluded[] = {
      "IFCPROJECT",        "IFCBUILDING",          "IFCBUILDINGSTOREY",
      "IFCSPATIALSTRUCTUREELEMENT", "IFCOPENINGELEMENT", "IFCOPENINGSTANDARDCASE",
      "IFCVOIDINGFEATURE",
  };
  const std::string_view type = model.type_name(entity);
  return std::find(std::begin(kExcluded), std::end(kExcluded), type) == std::end(kExcluded);
}

// The position in the list becomes the level, so storeys must come in the order of storey_list.
// The third storey gets level 3.
StoreyLevels::StoreyLevels(const std::vector<Storey>& storeys, const ContainmentMap& containment)
    : containment_(containment) {
  for (size_t i = 0; i < storeys.size(); ++i)
    level_by_storey_.emplace(storeys[i].id, static_cast<int64_t>(i + 1));
}

// Looks one step up only. A product contained in something other than a storey, such as a
// building, gets level 1, the same as one on the lowest storey.
int64_t StoreyLevels::level_of(uint64_t product_id) const {
  const auto contained = containment_.find(product_id);
  if (contained == containment_.end()) return 1;
  const auto level = level_by_storey_.find(contained->second);
  return level == level_by_storey_.end() ? 1 : level->second;
}

// Climbs from the product until it meets a storey, preferring the container over the whole at each
// step. A plate that is only part of a curtain wall goes to the wall, then to the storey
// containing the wall, and takes that storey's level.
int64_t StoreyLevels::spatial_level_of(uint64_t product_id, const AggregationMap& aggregation) const {
  // Far longer than any real structure; a loop in the file ends here.
  constexpr int kMaxSteps = 64;
  uint64_t current = product_id;
  for (int step = 0; step < kMaxSteps; ++step) {
    // The starting id is not tested, so a storey passed in does not get its own level but that of
    // a storey above it, or 1.
    if (step > 0) {
      const auto level = level_by_storey_.find(current);
      if (level != level_by_storey_.end()) return level->second;
    }
    auto up = containment_.find(current);
    if (up == containment_.end()) {
      up = aggregation.find(current);
      // Neither contained nor part of anything: the top is reached without meeting a storey.
      if (up == aggregation.end()) break;
    }
    current = up->second;
  }
  return 1;
}

}  // namespace quarnix::interpret
