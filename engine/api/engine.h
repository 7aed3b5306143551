// The engine's exported operations. Every failure is the envelope text the
// caller throws, `{"error": "..."}`; nothing here throws or aborts.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/result.h"
#include "stream/chunk_builder.h"

namespace quarnix::api {

// Parses and plans the bytes into a new session; returns its handle.
Result<uint32_t> open_ifc(std::span<const uint8_t> bytes);
// Drops a session; unknown handles are ignored.
void close_ifc(uint32_t handle);
// The manifest JSON of the session's plan.
Result<std::string> mesh_manifest(uint32_t handle);
// The session statistics JSON.
Result<std::string> mesh_session_stats(uint32_t handle);
// Bytes of the engine's linear memory (0 in a native build).
uint32_t mesh_linear_memory_bytes();
// One planned chunk of a session, re-meshed and encoded.
Result<stream::MeshBufferResult> mesh_chunk(uint32_t handle, uint32_t chunk_id);
// mesh_chunk's result with an empty identity table in the header
// ("guid_table":[]), the blob unchanged; its cost does not grow with the
// model. A caller reads the table once with mesh_guid_table.
Result<stream::MeshBufferResult> mesh_chunk_lean(uint32_t handle, uint32_t chunk_id);
// The session's identity table as JSON text: byte for byte the value of
// "guid_table" in a full mesh_chunk header.
Result<std::string> mesh_guid_table(uint32_t handle);
// The colours of one planned chunk's triangles as palette and runs JSON.
Result<std::string> mesh_chunk_styles(uint32_t handle, uint32_t chunk_id);
// The whole model as one buffer, in one call; no session is touched.
Result<stream::MeshBufferResult> mesh_buffer_from_ifc(std::span<const uint8_t> bytes,
                                                      std::string_view options_json);

// Element information JSON of one drawn instance (its index as chunk
// vertices carry it); {"error": "handle H has no instance I"} past the end.
Result<std::string> element_info(uint32_t handle, uint32_t instance_index);
// The spatial tree JSON of the session's model.
Result<std::string> spatial_tree(uint32_t handle);
// The budget of product meshes (nominal bytes, interpret/mesh_cache.h) that
// sessions opened from now on keep from their planning pass for their
// chunks; 0 keeps none, so that every chunk is meshed afresh. Output bytes
// are the same whatever the budget, only the work differs: for tests and
// benchmarks.
void set_mesh_cache_budget(uint64_t bytes);

// Bytes held by the session's relationship indexes (0 before the first
// element_info or spatial_tree request); for benchmarks.
uint64_t relation_index_bytes(uint32_t handle);

}  // namespace quarnix::api
