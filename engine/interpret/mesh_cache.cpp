/*
 * Keeps cut meshes between planning and chunk building, and tells the planner which products are
 * worth meshing exactly for that. has_boolean walks a product's shape, with items_hold_boolean and
 * mapped_holds_boolean calling each other down through nested mapped items. offer then stores a
 * finished mesh and take moves it out again. The map's entries point at nodes of the queue, so the
 * queue, the map and the byte count must change together.
 */
#include "interpret/mesh_cache.h"

#include <string_view>
#include <vector>

#include "geometry/mesher.h"
#include "geometry/reuse.h"
#include "interpret/numbers.h"

namespace quarnix::interpret {
namespace {

// Nominal element sizes, the same in every build.
constexpr uint64_t kPosition = 8;
constexpr uint64_t kNormal = 4;
constexpr uint64_t kIndex = 4;
constexpr uint64_t kItemRun = 32;
// A kept mesh's entry: its list node with the mesh record, and its map node.
constexpr uint64_t kEntry = 192;

// Mapped items nest at most this deep in what the mesher draws.
constexpr int kMaxMappedDepth = 31;

bool is_boolean(std::string_view type) {
  return type == "IFCBOOLEANRESULT" || type == "IFCBOOLEANCLIPPINGRESULT";
}

// Vectors at their length, so that the memory a kept mesh holds is close to
// what it is counted as.
void shrink(geometry::ProductMesh& mesh) {
  mesh.positions.shrink_to_fit();
  mesh.normals.shrink_to_fit();
  mesh.indices.shrink_to_fit();
  mesh.item_runs.shrink_to_fit();
}

}  // namespace

uint64_t ProductMeshCache::mesh_bytes(const geometry::ProductMesh& mesh) {
  // For 24 position values, 24 normal values, 36 indices and one item run this gives 192 + 192 +
  // 96 + 144 + 32 = 656.
  return kEntry + mesh.positions.size() * kPosition + mesh.normals.size() * kNormal +
         mesh.indices.size() * kIndex + mesh.item_runs.size() * kItemRun;
}

void ProductMeshCache::offer(uint32_t instance_index, geometry::ProductMesh&& mesh) {
  if (uint64_t{mesh.cuts.openings} + mesh.cuts.booleans == 0) return;
  const uint64_t size = mesh_bytes(mesh);
  // Must precede the loop below: an oversized mesh would empty the queue and then read the front
  // of an empty list. An instance already held keeps its first mesh.
  if (size > budget_ || entries_.count(instance_index)) return;
  // With a budget of 100 and meshes of 40 and 50 held, offering 30 drops the 40 and ends at 80.
  while (bytes_ + size > budget_) {
    bytes_ -= queue_.front().bytes;
    entries_.erase(queue_.front().instance_index);
    queue_.pop_front();
  }
  shrink(mesh);
  queue_.push_back({instance_index, size, std::move(mesh)});
  entries_.emplace(instance_index, std::prev(queue_.end()));
  bytes_ += size;
}

std::optional<geometry::ProductMesh> ProductMeshCache::take(uint32_t instance_index) {
  const auto found = entries_.find(instance_index);
  if (found == entries_.end()) return std::nullopt;
  // Copied out because erasing the map entry invalidates `found`. The list node must outlive the
  // move of its mesh and the byte count update, so it is erased last.
  const std::list<Entry>::iterator entry = found->second;
  entries_.erase(found);
  std::optional<geometry::ProductMesh> mesh = std::move(entry->mesh);
  bytes_ -= entry->bytes;
  queue_.erase(entry);
  ++reused_;
  return mesh;
}

bool BooleanBodies::has_boolean(const spf::SpfModel& model, const spf::Entity& product,
                                geometry::PlacementCache* batch) {
  const std::optional<uint64_t> shape = ref_param(model, product, 6);
  if (!shape || !model.entity(*shape)) return false;
  // Keyed by shape, not by product, so products sharing a shape share the answer.
  if (const auto known = shapes_.find(*shape); known != shapes_.end()) return known->second;
  const std::optional<std::vector<uint64_t>> items =
      batch ? batch->reuse().representation(model, *shape) : geometry::representation_items(model, *shape);
  const bool found = items && items_hold_boolean(model, *items, 0);
  shapes_.emplace(*shape, found);
  return found;
}

bool BooleanBodies::items_hold_boolean(const spf::SpfModel& model, const std::vector<uint64_t>& items,
                                       int depth) {
  for (uint64_t id : items) {
    const spf::Entity* item = model.entity(id);
    if (!item) continue;
    const std::string_view type = model.type_name(*item);
    if (is_boolean(type)) return true;
    if (type == "IFCCSGSOLID") {
      // Only the root of the CSG tree is looked at; its operands are not walked.
      const std::optional<uint64_t> root = ref_param(model, *item, 0);
      const spf::Entity* tree = root ? model.entity(*root) : nullptr;
      if (tree && is_boolean(model.type_name(*tree))) return true;
    } else if (type == "IFCMAPPEDITEM" && mapped_holds_boolean(model, id, depth + 1)) {
      return true;
    }
  }
  return false;
}

bool BooleanBodies::mapped_holds_boolean(const spf::SpfModel& model, uint64_t mapped_item, int depth) {
  // The first mapped item has depth 1, so 31 levels are followed. Testing before the mark below
  // leaves an item cut off here unrecorded, so it can still be walked when reached at a lesser
  // depth.
  if (depth > kMaxMappedDepth) return false;
  if (const auto known = mapped_.find(mapped_item); known != mapped_.end()) return known->second;
  // Marked before the walk below, so that a mapped item reached again
  // through itself reads as holding nothing.
  mapped_.emplace(mapped_item, false);
  // Mapped item -> representation map -> its representation's items.
  const spf::Entity* item = model.entity(mapped_item);
  const std::optional<uint64_t> source_id = item ? ref_param(model, *item, 0) : std::nullopt;
  const spf::Entity* source = source_id ? model.entity(*source_id) : nullptr;
  const spf::Entity* representation =
      source ? ref_param_of_type(model, *source, 1, "IFCSHAPEREPRESENTATION") : nullptr;
  const spf::Value* list = representation ? model.param(*representation, 3) : nullptr;
  // The false mark set above stays as the remembered answer.
  if (!list) return false;
  std::vector<uint64_t> items;
  for (const spf::Value& member : model.items(*list)) {
    if (member.kind == spf::ValueKind::Ref) items.push_back(member.ref);
  }
  const bool found = items_hold_boolean(model, items, depth);
  // Overwrites the provisional false, which a second emplace would leave in place. It looks the
  // key up afresh because insertions during the walk may rehash the map and invalidate iterators.
  mapped_[mapped_item] = found;
  return found;
}

}  // namespace quarnix::interpret
