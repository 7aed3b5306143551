// The colours of one planned chunk's triangles, as runs over the chunk's
// index buffer: what a renderer needs to split the chunk into draw groups,
// one material per palette entry, without touching single triangles.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"
#include "geometry/product_mesh.h"
#include "interpret/plan.h"
#include "interpret/styles.h"
#include "spf/model.h"

namespace quarnix::stream {

// One stretch of the chunk's index buffer drawn in one palette colour.
struct StyleRun {
  uint32_t first_index = 0;
  uint32_t index_count = 0;
  uint32_t palette_index = 0;
  bool operator==(const StyleRun&) const = default;
};

// A stretch of the chunk's index buffer.
struct IndexSpan {
  uint32_t first_index = 0;
  uint32_t index_count = 0;
  bool operator==(const IndexSpan&) const = default;
};

struct ChunkStyles {
  uint32_t chunk_id = 0;
  std::vector<interpret::Rgba> palette;  // distinct colours, in first-use order
  std::vector<StyleRun> runs;            // contiguous, covering the index buffer, neighbours differ
  // Triangles of items that are not closed solids (open shells, surfaces,
  // face sets not marked closed, anything unsure), ascending, neighbours
  // merged: a renderer draws these double-sided and may cull the back faces
  // of everything else.
  std::vector<IndexSpan> double_sided;
};

// Appends `count` indices of colour `colour` after what `styles` covers,
// merging with the last run when it has the same colour.
void add_style_run(ChunkStyles& styles, uint32_t count, const interpret::Rgba& colour);

// What colouring a chunk needs of its meshes, noted while the chunk is
// built so that its colours need not mesh it again: per product, in buffer
// order, its index count and item runs (a few numbers per item, no
// triangles).
struct ChunkRunRecord {
  struct Product {
    uint64_t instance_id = 0;
    uint32_t index_count = 0;
    uint32_t first_run = 0;  // into `runs`
    uint32_t run_count = 0;
  };
  uint32_t chunk_id = 0;
  std::vector<Product> products;
  std::vector<geometry::ItemRun> runs;

  // A record past this size is not kept: its chunk's colours are then made
  // by meshing the chunk again, as without a record.
  static constexpr size_t kMaxBytes = size_t{1} << 20;

  void add(uint64_t instance_id, const geometry::ProductMesh& mesh);
  size_t bytes() const {
    return products.capacity() * sizeof(Product) + runs.capacity() * sizeof(geometry::ItemRun);
  }
};

// Re-meshes chunk `chunk_id` exactly as the chunk builder does and colours
// each product's item runs. Fails with the chunk builder's envelopes
// (`handle` only names the session in them). With `recorded` for that very
// chunk (as its build noted it), nothing is meshed: the colours come from
// the record, equal to what meshing would give.
Result<ChunkStyles> chunk_styles(const spf::SpfModel& model, const interpret::MeshPlan& plan,
                                 const interpret::StyleIndex& index, uint32_t handle,
                                 uint32_t chunk_id, const ChunkRunRecord* recorded = nullptr);

// Adds `count` indices from `first_index` to the double-sided ranges,
// merging with the last range when they touch.
void add_double_sided(ChunkStyles& styles, uint32_t first_index, uint32_t count);

// {"chunk_id":3,"palette":[[r,g,b,a],...],"runs":[[first,count,palette],...],
//  "double_sided":[[first,count],...]}
std::string chunk_styles_json(const ChunkStyles& styles);

}  // namespace quarnix::stream
