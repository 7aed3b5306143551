#include "interpret/mesh_cache.h"

#include <string_view>
#include <unordered_set>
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

// Item references followed per product before the walk gives up.
constexpr size_t kMaxWalkedItems = 4096;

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
  return kEntry + mesh.positions.size() * kPosition + mesh.normals.size() * kNormal +
         mesh.indices.size() * kIndex + mesh.item_runs.size() * kItemRun;
}

void ProductMeshCache::offer(uint32_t instance_index, geometry::ProductMesh&& mesh) {
  if (uint64_t{mesh.cuts.openings} + mesh.cuts.booleans == 0) return;
  const uint64_t size = mesh_bytes(mesh);
  if (size > budget_ || entries_.count(instance_index)) return;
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
  const std::list<Entry>::iterator entry = found->second;
  entries_.erase(found);
  std::optional<geometry::ProductMesh> mesh = std::move(entry->mesh);
  bytes_ -= entry->bytes;
  queue_.erase(entry);
  ++reused_;
  return mesh;
}

bool body_has_boolean(const spf::SpfModel& model, const spf::Entity& product,
                      geometry::PlacementCache* batch) {
  const std::optional<uint64_t> shape = ref_param(model, product, 6);
  if (!shape || !model.entity(*shape)) return false;
  std::optional<std::vector<uint64_t>> pending = batch ? batch->reuse().representation(model, *shape)
                                                       : geometry::representation_items(model, *shape);
  if (!pending) return false;
  std::unordered_set<uint64_t> mapped_seen;  // each mapped item is followed once
  size_t walked = 0;
  while (!pending->empty()) {
    if (++walked > kMaxWalkedItems) return false;
    const uint64_t id = pending->back();
    pending->pop_back();
    const spf::Entity* item = model.entity(id);
    if (!item) continue;
    const std::string_view type = model.type_name(*item);
    if (is_boolean(type)) return true;
    if (type == "IFCCSGSOLID") {
      const std::optional<uint64_t> root = ref_param(model, *item, 0);
      const spf::Entity* tree = root ? model.entity(*root) : nullptr;
      if (tree && is_boolean(model.type_name(*tree))) return true;
      continue;
    }
    if (type != "IFCMAPPEDITEM" || !mapped_seen.insert(id).second) continue;
    // Mapped item -> representation map -> its representation's items.
    const std::optional<uint64_t> source_id = ref_param(model, *item, 0);
    const spf::Entity* source = source_id ? model.entity(*source_id) : nullptr;
    const spf::Entity* representation =
        source ? ref_param_of_type(model, *source, 1, "IFCSHAPEREPRESENTATION") : nullptr;
    const spf::Value* items = representation ? model.param(*representation, 3) : nullptr;
    if (!items) continue;
    for (const spf::Value& member : model.items(*items)) {
      if (member.kind == spf::ValueKind::Ref) pending->push_back(member.ref);
    }
  }
  return false;
}

}  // namespace quarnix::interpret
