// The plan's share of a session's reported memory. Figures are nominal:
// capacities follow the growth rules of common/capacity.h and records have
// fixed sizes, so every build reports the same number for the same file.
#include "common/capacity.h"
#include "interpret/plan.h"

namespace quarnix::interpret {
namespace {

constexpr uint64_t kPlanRecord = 168;
constexpr uint64_t kProductRecord = 96;
constexpr uint64_t kStringRecord = 12;
constexpr uint64_t kChunkRecord = 24;
constexpr uint64_t kIndex = 4;
constexpr uint64_t kInstanceId = 8;
constexpr uint64_t kStoreyNameEntry = 20;  // level + name
constexpr uint64_t kOpeningEntry = 20;     // host id + opening list

}  // namespace

uint64_t plan_logical_bytes(const MeshPlan& plan) {
  uint64_t bytes = kPlanRecord;
  auto add = [&bytes](uint64_t n) { bytes = saturating_add(bytes, n); };

  // The planning pass shrinks the per-product lists and the chunk lists to
  // fit, so their capacity is their length.
  add(plan.products.size() * kProductRecord);

  add(plan.guid_table.size() * kStringRecord);
  for (const std::string& identity : plan.guid_table) add(identity.size());

  add(plan.chunks.size() * kChunkRecord);
  for (const PlannedChunk& chunk : plan.chunks) add(chunk.instance_indices.size() * kIndex);

  // Only named storeys have an entry in the name map.
  uint64_t named = 0;
  for (const auto& name : plan.storey_names) {
    if (!name) continue;
    ++named;
    add(name->size());
  }
  add(nominal_map_capacity(named) * kStoreyNameEntry);

  // An order-free sum, so walking the hash map cannot change the figure.
  add(nominal_map_capacity(plan.opening_map.size()) * kOpeningEntry);
  for (const auto& [host, openings] : plan.opening_map)
    add(nominal_vec_capacity(openings.size()) * kInstanceId);

  for (const auto* text : {&plan.georef.crs_name, &plan.georef.crs_vertical,
                           &plan.georef.crs_description})
    if (*text) add((*text)->size());
  return bytes;
}

}  // namespace quarnix::interpret
