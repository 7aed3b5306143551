#include "stream/chunk_builder.h"

#include <optional>
#include <string>

#include "common/capacity.h"
#include "common/json_writer.h"
#include "geometry/mesher.h"
#include "geometry/placement.h"
#include "geometry/trig.h"
#include "stream/chunk_styles.h"
#include "stream/envelope.h"
#include "stream/mesh_buffer.h"

namespace quarnix::stream {
namespace {

// Nominal record sizes of the working-set figure: the same in every build,
// so native and wasm report equal peaks for equal files.
constexpr uint64_t kMeshListEntry = 40;   // a product mesh and its instance index
constexpr uint64_t kReference = 4;        // one entry of the list handed to the encoder
constexpr uint64_t kCacheEntry = 104;     // a placement id and its transform
constexpr uint64_t kHeaderRecord = 64;
constexpr uint64_t kAttribute = 24;
constexpr uint64_t kChunkHeader = 128;
constexpr uint64_t kStringHandle = 12;

struct MeshedProduct {
  geometry::ProductMesh mesh;
  uint32_t instance_index = 0;
};

// Meshes, lists, the cache and the blob while the chunk is being built.
// Lists reserved at their exact size count their length; the mesher's
// arrays grow by appending and count by the nominal growth rule.
uint64_t build_bytes(const std::vector<uint8_t>& blob, const std::vector<MeshedProduct>& meshes,
                     const std::vector<ChunkProduct>& refs, const geometry::PlacementCache& cache) {
  uint64_t bytes = blob.size();
  for (const MeshedProduct& m : meshes) {
    bytes = saturating_add(bytes, 24 * nominal_vec_capacity(m.mesh.vertex_count()));
    bytes = saturating_add(bytes, 12 * nominal_vec_capacity(m.mesh.normals.size() / 3));
    bytes = saturating_add(bytes, 4 * nominal_vec_capacity(m.mesh.index_count()));
  }
  bytes = saturating_add(bytes, meshes.size() * kMeshListEntry);
  bytes = saturating_add(bytes, refs.size() * kReference);
  return saturating_add(bytes, nominal_map_capacity(cache.size()) * kCacheEntry);
}

// The result as it leaves: the header record with the identity table it
// carries (counted as a copy of the plan's, strings at their length) and the
// blob.
uint64_t output_bytes(const MeshBufferHeader& header, const std::vector<uint8_t>& blob) {
  uint64_t bytes = kHeaderRecord;
  bytes = saturating_add(bytes, header.vertex_layout.attributes.size() * kAttribute);
  bytes = saturating_add(bytes, header.chunks.size() * kChunkHeader);
  for (const ChunkHeader& c : header.chunks) {
    if (c.bucket) bytes = saturating_add(bytes, c.bucket->size());
  }
  bytes = saturating_add(bytes, header.guid_table.size() * kStringHandle);
  for (const std::string& g : header.guid_table) bytes = saturating_add(bytes, g.size());
  return saturating_add(bytes, blob.size());
}

std::string envelope(const std::string& message) { return error_envelope(message); }

bool same_box(const std::optional<interpret::BoundingBox>& a,
              const std::optional<interpret::BoundingBox>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || *a == *b;
}

}  // namespace

Status remesh_chunk(const spf::SpfModel& model, const interpret::MeshPlan& plan, uint32_t handle,
                    uint32_t chunk_id, geometry::PlacementCache& cache,
                    const std::function<void(geometry::ProductMesh&& mesh,
                                             const interpret::PlannedProduct& product)>& visit,
                    interpret::ProductMeshCache* kept) {
  if (chunk_id >= plan.chunks.size() || plan.chunks[chunk_id].chunk_id != chunk_id) {
    return fail(envelope("handle " + std::to_string(handle) + " has no chunk " +
                         std::to_string(chunk_id)));
  }
  // The tolerance the plan measured every product under.
  geometry::ArcTolerance arcs(plan.scale);
  for (uint32_t index : plan.chunks[chunk_id].instance_indices) {
    const interpret::PlannedProduct* product =
        index < plan.products.size() ? &plan.products[index] : nullptr;
    if (!product) {
      // A plan never lists a product it has no record of; should it happen,
      // the chunk cannot be rebuilt, which is what the next text says.
      return fail(envelope("chunk " + std::to_string(chunk_id) + " became empty"));
    }
    std::optional<geometry::ProductMesh> mesh;
    if (kept) mesh = kept->take(index);
    if (!mesh) mesh = geometry::mesh_product(model, product->instance_id, plan.scale, plan.opening_map, cache);
    if (!mesh) {
      return fail(envelope("planned product #" + std::to_string(product->instance_id) +
                           " no longer meshes"));
    }
    if (mesh->vertex_count() != product->vertex_count ||
        mesh->index_count() != product->index_count ||
        !same_box(interpret::mesh_bounds(*mesh), product->bounding_box)) {
      return fail(envelope("planned product #" + std::to_string(product->instance_id) +
                           " changed during remesh"));
    }
    visit(std::move(*mesh), *product);
  }
  return {};
}

Result<MeshBufferResult> build_chunk(const spf::SpfModel& model, const interpret::MeshPlan& plan,
                                     uint32_t handle, uint32_t chunk_id,
                                     uint64_t& peak_chunk_working_bytes, bool with_guid_table,
                                     std::optional<ChunkRunRecord>* record,
                                     interpret::ProductMeshCache* kept) {
  if (record) record->reset();
  geometry::PlacementCache cache;
  ChunkRunRecord noted;
  noted.chunk_id = chunk_id;
  bool noting = record != nullptr;
  std::vector<MeshedProduct> meshes;
  if (chunk_id < plan.chunks.size()) meshes.reserve(plan.chunks[chunk_id].instance_indices.size());
  Status remeshed = remesh_chunk(model, plan, handle, chunk_id, cache,
                                 [&](geometry::ProductMesh&& mesh, const interpret::PlannedProduct& p) {
                                   if (noting) {
                                     noted.add(p.instance_id, mesh);
                                     // Past its bound the record is given up at once.
                                     if (noted.bytes() > ChunkRunRecord::kMaxBytes) {
                                       noting = false;
                                       noted = {};
                                     }
                                   }
                                   meshes.push_back({std::move(mesh), p.instance_index});
                                 },
                                 kept);
  if (!remeshed) return fail(remeshed.error());
  const interpret::PlannedChunk& chunk = plan.chunks[chunk_id];

  std::vector<ChunkProduct> refs;
  refs.reserve(meshes.size());
  for (const MeshedProduct& m : meshes) refs.push_back({&m.mesh, m.instance_index});

  std::vector<uint8_t> blob;
  Result<std::optional<ChunkHeader>> encoded = encode_chunk(chunk.chunk_id, chunk.storey_level, refs, blob);
  if (!encoded) return fail(thrown_envelope(encoded.error(), "chunk build failed"));
  if (!encoded->has_value()) {
    return fail(envelope("chunk " + std::to_string(chunk_id) + " became empty"));
  }

  const uint64_t build_figure = build_bytes(blob, meshes, refs, cache);
  // The temporaries go before the header copy of the identity table is made.
  refs = {};
  meshes = {};
  cache = {};

  MeshBufferHeader header = make_header({std::move(**encoded)}, plan.guid_table);
  if (!with_guid_table) header.guid_table = {};
  const uint64_t output_figure = output_bytes(header, blob);
  if (build_figure > peak_chunk_working_bytes) peak_chunk_working_bytes = build_figure;
  if (output_figure > peak_chunk_working_bytes) peak_chunk_working_bytes = output_figure;

  MeshBufferResult result;
  result.header = header_to_json(header);
  result.blob = std::move(blob);
  if (noting) *record = std::move(noted);
  return result;
}

}  // namespace quarnix::stream
