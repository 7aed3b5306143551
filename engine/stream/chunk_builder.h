// Serving one planned chunk of an open session. A session keeps its model,
// its plan and the meshes its planning pass left for the chunks (as far as
// their budget goes, interpret/mesh_cache.h); a request takes the chunk's
// products from those or re-meshes them into temporaries, checks them
// against the plan, encodes them and drops everything but the result. A
// kept mesh is the very mesh re-meshing gives, so repeated requests give
// byte-identical results, and the blob equals that chunk's bytes in the
// one-shot buffer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "geometry/placement.h"
#include "geometry/product_mesh.h"
#include "interpret/mesh_cache.h"
#include "interpret/plan.h"
#include "spf/model.h"

namespace quarnix::stream {

struct ChunkRunRecord;

// A mesh buffer as the engine hands it out: header JSON text and blob.
struct MeshBufferResult {
  std::string header;
  std::vector<uint8_t> blob;
};

// Builds chunk `chunk_id` of a session's plan as a one-chunk mesh buffer
// whose byte offsets start at 0 and whose header carries the whole identity
// table. `handle` only names the session in failure texts; looking the
// session up (and counting successful requests) is the caller's job.
//
// On success `peak_chunk_working_bytes` is raised to this request's working
// set if that is larger; on failure it is left alone. The failure text is
// the complete envelope to throw, e.g. {"error": "handle 1 has no chunk 5"},
// {"error": "planned product #12 no longer meshes"},
// {"error": "planned product #12 changed during remesh"},
// {"error": "chunk 3 became empty"} or the encoder's message.
//
// With `with_guid_table` false (the lean chunk) the header's table is empty,
// `"guid_table":[]`, and everything else is byte for byte the same: the cost
// of such a request then depends on the chunk alone, not on the model's size.
// Its working-set figure counts the header it really makes, without a table.
//
// With `record`, what the chunk's colours need of its meshes is noted there
// as well (chunk_styles.h), for kept and re-made meshes alike; it is left
// empty when the build fails or the record would pass its size bound. It is
// not part of the working set.
//
// With `kept`, the chunk's products whose meshes it holds are taken from it
// (and leave it) instead of being meshed again.
Result<MeshBufferResult> build_chunk(const spf::SpfModel& model, const interpret::MeshPlan& plan,
                                     uint32_t handle, uint32_t chunk_id,
                                     uint64_t& peak_chunk_working_bytes, bool with_guid_table = true,
                                     std::optional<ChunkRunRecord>* record = nullptr,
                                     interpret::ProductMeshCache* kept = nullptr);

// The meshing half of build_chunk, shared by every operation that must see
// a chunk's triangles in the order its buffer holds them: takes each of the
// chunk's products in that order from `kept` when it holds it, else
// re-meshes it, checks it against the plan and hands it to `visit`. Fails
// with build_chunk's texts (the complete envelope).
Status remesh_chunk(const spf::SpfModel& model, const interpret::MeshPlan& plan, uint32_t handle,
                    uint32_t chunk_id, geometry::PlacementCache& cache,
                    const std::function<void(geometry::ProductMesh&& mesh,
                                             const interpret::PlannedProduct& product)>& visit,
                    interpret::ProductMeshCache* kept = nullptr);

}  // namespace quarnix::stream
