/*
 * Sorts the planned products by storey and cuts each storey's run into chunks that stay under the
 * vertex limit, so no chunk mixes storeys. A product is not split: one that reaches the limit
 * alone gets a chunk to itself. Groups that add up to no vertices or no indices are dropped, so
 * some products may appear in no chunk.
 */
#include <algorithm>

#include "interpret/plan.h"

namespace quarnix::interpret {
namespace {

// Keeps every chunk's vertex indices within 16 bits in the common case.
constexpr uint64_t kChunkVertexLimit = 65536;

void close_chunk(const std::vector<PlannedProduct>& products, int64_t level,
                 std::vector<uint32_t>& members, std::vector<PlannedChunk>& chunks) {
  uint64_t vertices = 0;
  uint64_t indices = 0;
  for (uint32_t index : members) {
    vertices += products[index].vertex_count;
    indices += products[index].index_count;
  }
  if (vertices != 0 && indices != 0) {
    PlannedChunk chunk;
    chunk.storey_level = level;
    chunk.instance_indices = std::move(members);
    chunk.instance_indices.shrink_to_fit();
    // Taken just before the push, so an id equals the chunk's position in the vector; dropped
    // groups leave no gap.
    chunk.chunk_id = static_cast<uint32_t>(chunks.size());
    chunks.push_back(std::move(chunk));
  }
  members = {};
}

}  // namespace

std::vector<PlannedChunk> cut_chunks(const std::vector<PlannedProduct>& products) {
  // Instance indices grouped by storey level; the stable sort keeps them
  // ascending within a level.
  std::vector<uint32_t> order(products.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return products[a].storey_level < products[b].storey_level;
  });

  std::vector<PlannedChunk> chunks;
  std::vector<uint32_t> members;
  uint64_t running = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    const PlannedProduct& product = products[order[i]];
    if (i > 0 && products[order[i - 1]].storey_level != product.storey_level) {
      close_chunk(products, products[order[i - 1]].storey_level, members, chunks);
      running = 0;
    }
    running += product.vertex_count;
    // The count already includes the new product: with 40000, 20000 and 10000 vertices, 70000
    // closes the first two and restarts at 10000.
    if (running >= kChunkVertexLimit && !members.empty()) {
      close_chunk(products, product.storey_level, members, chunks);
      running = product.vertex_count;
    }
    members.push_back(order[i]);
  }
  if (!order.empty()) close_chunk(products, products[order.back()].storey_level, members, chunks);
  chunks.shrink_to_fit();
  return chunks;
}

}  // namespace quarnix::interpret
