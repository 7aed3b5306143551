// Finished meshes of cut products that the planning pass hands on to the
// chunk builder, so that a viewer's load cuts each product once. The plan
// meshes every product anyway to learn its counts and box; for a product
// with openings or boolean results that meshing is nearly all of what the
// product costs, and the same cuts would be made again for its chunk.
//
// Only products with cuts are kept. A plain product is cheaper to mesh again
// than to keep: its meshing costs a few nanoseconds per byte of mesh, about
// what first touching that much fresh memory costs, and keeping it would
// also make the plan ear-clip it instead of measuring it with fans.
//
// The cache holds meshes up to a byte budget, counted nominally from the
// vectors' lengths, so every build keeps exactly the same meshes and reports
// the same figures. Past the budget the oldest mesh goes first. A mesh
// leaves the cache when its chunk takes it; whatever is not there is meshed
// afresh, to the same bytes.
#pragma once

#include <cstdint>
#include <list>
#include <optional>
#include <unordered_map>
#include <vector>

#include "geometry/placement.h"
#include "geometry/product_mesh.h"
#include "spf/model.h"

namespace quarnix::interpret {

class ProductMeshCache {
 public:
  // 48 MiB of mesh data: every cut product of models far larger than a
  // house, while a WebAssembly module's memory stays modest. Huge models
  // keep what fits and cut the rest twice.
  static constexpr uint64_t kDefaultBudgetBytes = uint64_t{48} << 20;

  explicit ProductMeshCache(uint64_t budget_bytes = kDefaultBudgetBytes) : budget_(budget_bytes) {}
  // Moves keep the list's nodes, so the map's iterators stay valid; copies
  // would not.
  ProductMeshCache(ProductMeshCache&&) = default;
  ProductMeshCache& operator=(ProductMeshCache&&) = default;
  ProductMeshCache(const ProductMeshCache&) = delete;
  ProductMeshCache& operator=(const ProductMeshCache&) = delete;

  // Nominal bytes of a kept mesh: its vectors' lengths times their element
  // sizes, plus a fixed figure for its entry.
  static uint64_t mesh_bytes(const geometry::ProductMesh& mesh);

  // Whether meshes can be kept at all: the planning pass then meshes a
  // product with a boolean result exactly (not counts-only) to offer it.
  bool keeps() const { return budget_ > 0; }

  // Offers the exact mesh of planned instance `instance_index`; kept when it
  // has cuts (openings or boolean results) and fits the budget, once the
  // oldest meshes are let go. A mesh larger than the whole budget is not kept.
  void offer(uint32_t instance_index, geometry::ProductMesh&& mesh);

  // Hands out the instance's mesh and forgets it; nullopt when not kept.
  std::optional<geometry::ProductMesh> take(uint32_t instance_index);

  uint64_t budget_bytes() const { return budget_; }
  uint64_t product_count() const { return entries_.size(); }
  uint64_t bytes() const { return bytes_; }
  // Meshes handed out by take() so far.
  uint64_t reuse_count() const { return reused_; }

 private:
  struct Entry {
    uint32_t instance_index = 0;
    uint64_t bytes = 0;
    geometry::ProductMesh mesh;
  };

  uint64_t budget_ = 0;
  uint64_t bytes_ = 0;
  uint64_t reused_ = 0;
  std::list<Entry> queue_;  // oldest first; list nodes stay put as the cache moves
  // Looked up only, never walked: hash order cannot reach the output.
  std::unordered_map<uint32_t, std::list<Entry>::iterator> entries_;
};

// Finds the products whose body holds a boolean result (directly, as a CSG
// tree or inside mapped items), that is whose meshing runs the boolean
// kernel, without meshing them: a walk over item references. What it learns
// of each product shape and mapped item is kept for the rest of the pass, so
// a whole model costs one walk over its items however many products share
// them. Mapped items nested deeper than the mesher follows, and cycles, are
// not followed (a product whose only boolean lies there is simply measured
// the cheap way).
class BooleanBodies {
 public:
  // With `batch`, the product's item list is read through the batch's shared
  // geometry, so that meshing the product next does not read it again.
  bool has_boolean(const spf::SpfModel& model, const spf::Entity& product,
                   geometry::PlacementCache* batch = nullptr);

 private:
  bool items_hold_boolean(const spf::SpfModel& model, const std::vector<uint64_t>& items, int depth);
  bool mapped_holds_boolean(const spf::SpfModel& model, uint64_t mapped_item, int depth);

  // Looked up only, never walked.
  std::unordered_map<uint64_t, bool> shapes_;
  std::unordered_map<uint64_t, bool> mapped_;
};

}  // namespace quarnix::interpret
