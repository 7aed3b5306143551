/*
 * Writes the project's decomposition as JSON by a depth-first walk that emits text while it
 * descends, with no tree built in memory. The relation index supplies the links between entities,
 * the plan supplies instance indexes and chunk ids. The walk from the project and the later pass
 * over planned products share one visited set, so the project's walk must finish before anything
 * can be called uncontained.
 */
#include "interpret/spatial_tree.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "common/json_writer.h"
#include "interpret/element_info.h"
#include "interpret/ifc_class_names.h"
#include "interpret/property_values.h"

namespace quarnix::interpret {
namespace {

using spf::Entity;
using spf::SpfModel;
using spf::Value;
using spf::ValueKind;

// A node at this depth is still written, but with an empty child list.
constexpr int kMaxDepth = 64;
constexpr int kMaxChainSteps = 256;

class TreeWriter {
 public:
  TreeWriter(const SpfModel& model, const MeshPlan& plan, const RelationIndex& index)
      : model_(model), plan_(plan), index_(index) {
    // Slot n holds the chunks of level n, so slot 0 stays empty: a first chunk at level 3 grows
    // the table to four slots. Levels below 1 are dropped before the cast, which would turn a
    // negative level into a huge index.
    for (const PlannedChunk& chunk : plan.chunks) {
      if (chunk.storey_level < 1) continue;
      const auto level = static_cast<uint64_t>(chunk.storey_level);
      if (chunks_by_level_.size() <= level) chunks_by_level_.resize(level + 1);
      chunks_by_level_[level].push_back(chunk.chunk_id);
    }
  }

  // The visited set is never cleared, so one writer serves one call.
  std::string write() {
    json_.begin_object();
    json_.key("root");
    const auto projects = model_.ids_of_type("IFCPROJECT");
    if (!projects.empty() && model_.entity(projects.front())) node(projects.front(), 0, true);
    else json_.null();
    json_.key("uncontained").begin_array();
    for (const PlannedProduct& product : plan_.products) {
      if (visited_.count(product.instance_id)) continue;
      node(topmost_unreached(product.instance_id), 0, false);
    }
    json_.end_array();
    json_.end_object();
    return json_.take();
  }

 private:
  bool spatial(uint64_t id) const {
    const Entity* e = model_.entity(id);
    return e && is_spatial_class(model_.type_name(*e));
  }

  // Aggregation is asked first, then nesting, then containment, so a part climbs to its whole
  // before any storey. 0 means there is nothing above.
  uint64_t up(uint64_t id) const {
    uint64_t next = index_.parent_of.first(id);
    if (!next) next = index_.nested_in.first(id);
    if (!next) next = index_.container_of.first(id);
    return next;
  }

  uint64_t topmost_unreached(uint64_t id) const {
    uint64_t top = id;
    // A loop back to the starting id is caught by the comparison below. A loop further up that
    // misses the start, such as 5 to 8 to 9 to 8, ends only by the step limit.
    for (int step = 0; step < kMaxChainSteps; ++step) {
      const uint64_t next = up(top);
      if (!next || visited_.count(next) || !model_.entity(next) || next == id) break;
      top = next;
    }
    return top;
  }

  std::vector<uint64_t> children(uint64_t id, bool is_spatial) const {
    std::vector<uint64_t> kids;
    for (const auto& [whole, part] : index_.parts_of.range(id)) kids.push_back(part);
    for (const auto& [host, nested] : index_.nests_of.range(id))
      if (spatial(nested) || instance_index_of(plan_, nested) >= 0) kids.push_back(nested);
    if (is_spatial) {
      for (const auto& [structure, element] : index_.contents_of.range(id)) {
        // A part of an element is listed under that whole instead.
        const uint64_t whole = index_.parent_of.first(element);
        if (whole && model_.entity(whole) && !spatial(whole)) continue;
        kids.push_back(element);
      }
    }
    // One child can arrive through several relations, and unique removes only neighbours, hence
    // the sort first. The stable partition then keeps ids ascending in both groups: wall 7 with
    // storeys 12 and 40 comes out as 12, 40, 7.
    std::sort(kids.begin(), kids.end());
    kids.erase(std::unique(kids.begin(), kids.end()), kids.end());
    std::stable_partition(kids.begin(), kids.end(), [&](uint64_t k) { return spatial(k); });
    return kids;
  }

  void name_of(const Entity& e) {
    const Value* name = model_.param(e, 2);
    json_.key("name");
    if (name && name->kind == ValueKind::String) json_.string(utf8_text(model_.text(*name)));
    else json_.null();
  }

  // The id must resolve in the model, because the entity is dereferenced unchecked. Marking it
  // visited before descending is what ends cycles.
  void node(uint64_t id, int depth, bool root) {
    visited_.insert(id);
    const Entity& e = *model_.entity(id);
    const std::string_view type = model_.type_name(e);
    const bool is_spatial = is_spatial_class(type);
    json_.begin_object();
    json_.key("express_id").uinteger(id);
    json_.key("class").string(ifc_class_name(type));
    name_of(e);
    if (type == "IFCBUILDINGSTOREY") {
      json_.key("chunks").begin_array();
      // A level past the end of the table has no chunks, and the array stays empty.
      const uint64_t level = index_.storey_level.first(id);
      if (level && level < chunks_by_level_.size())
        for (uint32_t chunk : chunks_by_level_[level]) json_.uinteger(chunk);
      json_.end_array();
    }
    // A negative index means not drawn: spatial nodes then omit the key, other elements carry an
    // explicit null.
    const int64_t instance = instance_index_of(plan_, id);
    if (instance >= 0) json_.key("instance_index").integer(instance);
    else if (!is_spatial) json_.key("instance_index").null();
    json_.key("children").begin_array();
    if (depth < kMaxDepth) {
      // The visited test is repeated per child, since an earlier sibling's subtree may already
      // have claimed it.
      for (uint64_t kid : children(id, is_spatial))
        if (!visited_.count(kid) && model_.entity(kid)) node(kid, depth + 1, false);
    }
    // Runs while the project's child array is still open and after its subtree, so zones receive
    // only members not placed there.
    if (root) zones(depth);
    json_.end_array();
    json_.end_object();
  }

  void zones(int depth) {
    for (uint64_t zone : model_.ids_of_type("IFCZONE")) {
      if (visited_.count(zone)) continue;
      visited_.insert(zone);
      const Entity& e = *model_.entity(zone);
      json_.begin_object();
      json_.key("express_id").uinteger(zone);
      json_.key("class").string(ifc_class_name(model_.type_name(e)));
      name_of(e);
      json_.key("children").begin_array();
      std::vector<uint64_t> members;
      for (const auto& [group, member] : index_.zone_members.range(zone)) members.push_back(member);
      std::sort(members.begin(), members.end());
      // The zone itself sits at depth + 1, so its members are two levels below the caller.
      for (uint64_t member : members)
        if (!visited_.count(member) && model_.entity(member)) node(member, depth + 2, false);
      json_.end_array();
      json_.end_object();
    }
  }

  const SpfModel& model_;
  const MeshPlan& plan_;
  const RelationIndex& index_;
  JsonWriter json_;
  std::unordered_set<uint64_t> visited_;  // looked up only, never walked
  std::vector<std::vector<uint32_t>> chunks_by_level_;
};

}  // namespace

std::string spatial_tree_json(const SpfModel& model, const MeshPlan& plan, const RelationIndex& index) {
  return TreeWriter(model, plan, index).write();
}

}  // namespace quarnix::interpret
