// Reverse indexes over a model's relationships, for the questions a viewer
// asks about one element: what contains it, what it is part of, its type,
// its property sets and its materials. Built once per session, on the first
// such question, so opening a model costs nothing more.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "interpret/plan.h"
#include "interpret/property_values.h"
#include "spf/model.h"

namespace quarnix::interpret {

// Key -> values, the values of one key in relationship file order. Sorted
// pairs instead of a hash map: half the memory, and every walk is ordered.
class PairIndex {
 public:
  void add(uint64_t key, uint64_t value) { pairs_.emplace_back(key, value); }
  void finish();  // sorts by key, stably, and gives back the slack
  std::span<const std::pair<uint64_t, uint64_t>> range(uint64_t key) const;
  // The first value of a key (0: none; 0 is never an instance id).
  uint64_t first(uint64_t key) const;
  uint64_t memory_bytes() const { return pairs_.capacity() * sizeof(pairs_[0]); }

 private:
  std::vector<std::pair<uint64_t, uint64_t>> pairs_;
};

struct RelationIndex {
  PairIndex container_of;   // element -> spatial structure (IfcRelContainedInSpatialStructure)
  PairIndex contents_of;    // spatial structure -> elements
  PairIndex parent_of;      // part -> whole (IfcRelAggregates)
  PairIndex parts_of;       // whole -> parts (IfcRelAggregates)
  PairIndex nested_in;      // nested -> host (IfcRelNests)
  PairIndex nests_of;       // host -> nested (IfcRelNests)
  PairIndex type_of;        // object -> type object
  PairIndex property_sets;  // object -> IfcPropertySet / IfcElementQuantity
  PairIndex materials;      // object -> material, layer set, profile set, ...
  PairIndex zone_members;   // IfcZone -> its grouped objects
  PairIndex storey_level;   // storey -> its 1-based level in the plan
  ProjectUnits units;
  bool older_schema = false;  // IFC2X3 and before: other attribute positions

  static RelationIndex build(const spf::SpfModel& model);
  uint64_t memory_bytes() const;
};

// The instance index of a product id in the plan, or -1 when it is not
// drawn. Products are planned in ascending id order.
int64_t instance_index_of(const MeshPlan& plan, uint64_t id);

}  // namespace quarnix::interpret
