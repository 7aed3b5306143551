/*
 * Gathers the relationships of an IFC model into sorted lists of id pairs, so that a question
 * about one element is a binary search and not a scan of the file. RelationIndex::build walks one
 * relationship type after another, adds pairs to the matching PairIndex, in both directions where
 * both are asked for, and then sorts them all with finish. Lookups through range and first rely on
 * that order, so they are valid only after finish and not after a later add. The storey levels and
 * the project's units are collected in the same build.
 */
#include "interpret/relation_index.h"

#include <algorithm>
#include <string_view>

#include "interpret/element_info.h"
#include "interpret/spatial.h"

namespace quarnix::interpret {
namespace {

using spf::Entity;
using spf::SpfModel;
using spf::Value;
using spf::ValueKind;

// Every Ref member of a list parameter (a single Ref counts as a list of
// one), and Refs inside a typed set such as IfcPropertySetDefinitionSet.
template <class Visit>
void for_each_ref(const SpfModel& model, const Value* v, Visit visit) {
  // A missing parameter counts as an empty list.
  if (!v) return;
  if (v->kind == ValueKind::Ref) {
    visit(v->ref);
    return;
  }
  if (v->kind == ValueKind::Typed) {
    const auto args = model.items(*v);
    // Only a typed value with a single argument is opened. That argument is often a list, which
    // the recursive call then walks.
    if (args.size() == 1) for_each_ref(model, &args[0], visit);
    return;
  }
  if (v->kind != ValueKind::List) return;
  for (const Value& member : model.items(*v))
    if (member.kind == ValueKind::Ref) visit(member.ref);
}

// Relationships `Relating -> Related...` of one type in file order.
template <class Visit>
void for_each_relation(const SpfModel& model, std::string_view type, size_t relating,
                       size_t related, Visit visit) {
  // Visits every combination of the two sides: one relationship with 2 targets and 3 parts makes 6
  // calls. The indexes say where this class keeps its relating and related parameters, and visit
  // gets the relating id first.
  for (uint64_t id : model.ids_of_type(type)) {
    const Entity* rel = model.entity(id);
    if (!rel) continue;
    const Value* whole = model.param(*rel, relating);
    if (!whole) continue;
    for_each_ref(model, model.param(*rel, related), [&](uint64_t part) {
      for_each_ref(model, whole, [&](uint64_t target) { visit(target, part); });
    });
  }
}

// The size test comes first because the subtraction would wrap around for a text shorter than the
// suffix.
bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Older files may attach a type object through IfcRelDefinesByProperties,
// where type objects were a kind of property definition.
bool is_type_object(std::string_view type) {
  // The suffixes catch classes such as IFCWALLTYPE and IFCDOORSTYLE. The four general classes end
  // differently and have to be named.
  return ends_with(type, "TYPE") || ends_with(type, "STYLE") || type == "IFCTYPEOBJECT" ||
         type == "IFCTYPEPRODUCT" || type == "IFCTYPEPROCESS" || type == "IFCTYPERESOURCE";
}

}  // namespace

// The sort must be stable: values of one key stay in the order they were added, and first returns
// the earliest of them.
void PairIndex::finish() {
  std::stable_sort(pairs_.begin(), pairs_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  pairs_.shrink_to_fit();
}

// The second search starts at lo, since equal keys lie next to each other. An unknown key gives an
// empty span. The span points into pairs_, so a later add or finish may invalidate it.
std::span<const std::pair<uint64_t, uint64_t>> PairIndex::range(uint64_t key) const {
  const auto lo = std::lower_bound(pairs_.begin(), pairs_.end(), key,
                                   [](const auto& p, uint64_t k) { return p.first < k; });
  const auto hi = std::upper_bound(lo, pairs_.end(), key,
                                   [](uint64_t k, const auto& p) { return k < p.first; });
  // The wasm build's library has no span from iterators: pointer and length.
  return {pairs_.data() + (lo - pairs_.begin()), static_cast<size_t>(hi - lo)};
}

uint64_t PairIndex::first(uint64_t key) const {
  const auto r = range(key);
  return r.empty() ? 0 : r.front().second;
}

// The two numbers in each call are the positions of the relating and the related parameter, and
// they differ between classes: containment has the structure at 5, aggregation has the whole at 4.
RelationIndex RelationIndex::build(const SpfModel& model) {
  RelationIndex index;
  for_each_relation(model, "IFCRELCONTAINEDINSPATIALSTRUCTURE", 5, 4,
                    [&](uint64_t structure, uint64_t element) {
                      index.container_of.add(element, structure);
                      index.contents_of.add(structure, element);
                    });
  for_each_relation(model, "IFCRELAGGREGATES", 4, 5, [&](uint64_t whole, uint64_t part) {
    index.parent_of.add(part, whole);
    index.parts_of.add(whole, part);
  });
  for_each_relation(model, "IFCRELNESTS", 4, 5, [&](uint64_t host, uint64_t nested) {
    index.nested_in.add(nested, host);
    index.nests_of.add(host, nested);
  });
  for_each_relation(model, "IFCRELDEFINESBYTYPE", 5, 4, [&](uint64_t type, uint64_t object) {
    // A target that does not exist or is not a type object is left out, so type_of holds only ids
    // that can be looked up as types.
    const Entity* target = model.entity(type);
    if (target && is_type_object(model.type_name(*target))) index.type_of.add(object, type);
  });
  for_each_relation(model, "IFCRELDEFINESBYPROPERTIES", 5, 4, [&](uint64_t definition, uint64_t object) {
    const Entity* target = model.entity(definition);
    // The class of the definition decides which index it goes to, so one that cannot be found goes
    // to neither.
    if (!target) return;
    if (is_type_object(model.type_name(*target))) index.type_of.add(object, definition);
    else index.property_sets.add(object, definition);
  });
  for_each_relation(model, "IFCRELASSOCIATESMATERIAL", 5, 4,
                    [&](uint64_t material, uint64_t object) { index.materials.add(object, material); });
  for_each_relation(model, "IFCRELASSIGNSTOGROUP", 6, 4, [&](uint64_t group, uint64_t member) {
    const Entity* g = model.entity(group);
    const Entity* m = model.entity(member);
    // Zones group spaces, spatial zones and other zones; nothing else is a
    // place in the tree.
    if (g && m && model.type_name(*g) == "IFCZONE" && is_spatial_class(model.type_name(*m)))
      index.zone_members.add(group, member);
  });
  const std::vector<Storey> storeys = storey_list(model);
  // Levels follow the elevation order of storey_list, so the lowest storey gets 1. That also keeps
  // 0 free as the "none" result of first.
  for (size_t i = 0; i < storeys.size(); ++i) index.storey_level.add(storeys[i].id, i + 1);

  // Every index filled above must be in this list. One left out would stay unsorted, and its
  // binary searches would miss entries.
  for (PairIndex* p : {&index.container_of, &index.contents_of, &index.parent_of, &index.parts_of,
                       &index.nested_in, &index.nests_of, &index.type_of, &index.property_sets,
                       &index.materials, &index.zone_members, &index.storey_level})
    p->finish();
  index.units = ProjectUnits::read(model);
  const auto& schemas = model.header().schema_identifiers;
  // Only the first schema identifier counts. "IFC2X3" matches on its first five characters, while
  // "IFC4" is too short and leaves the flag false.
  index.older_schema = !schemas.empty() && schemas.front().size() >= 5 &&
                       (schemas.front().compare(0, 5, "IFC2X") == 0 ||
                        schemas.front().compare(0, 5, "ifc2x") == 0);
  return index;
}

// sizeof covers the index objects themselves; each memory_bytes call adds the storage they own. A
// new index has to be added here as well as in build.
uint64_t RelationIndex::memory_bytes() const {
  uint64_t total = sizeof(RelationIndex) + units.memory_bytes();
  for (const PairIndex* p : {&container_of, &contents_of, &parent_of, &parts_of, &nested_in,
                             &nests_of, &type_of, &property_sets, &materials, &zone_members,
                             &storey_level})
    total += p->memory_bytes();
  return total;
}

// A binary search, so plan.products must be in ascending order of instance_id.
int64_t instance_index_of(const MeshPlan& plan, uint64_t id) {
  const auto it = std::lower_bound(plan.products.begin(), plan.products.end(), id,
                                   [](const PlannedProduct& p, uint64_t k) { return p.instance_id < k; });
  // For an id that is not planned, lower_bound stops at the next larger one, so the id has to be
  // compared as well.
  if (it == plan.products.end() || it->instance_id != id) return -1;
  return it->instance_index;
}

}  // namespace quarnix::interpret
