// The plan projection operations of the engine. Every failure is the
// envelope text the caller throws, `{"error": "..."}`; nothing here throws.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"
#include "stream/chunk_builder.h"

namespace quarnix::api {

// Creates a projection of the session's storeys under a new id and returns
// its manifest JSON. The id is used up even when the options are refused.
Result<std::string> source_plan_projection_manifest(uint32_t handle, std::string_view options_json);

// One storey of a live projection: header JSON and i32 point blob.
Result<stream::MeshBufferResult> source_plan_projection_chunk(uint32_t handle, uint64_t projection_id,
                                                              uint32_t chunk_id);

// Drops a projection; unknown handles and ids are ignored.
void close_source_plan_projection(uint32_t handle, uint64_t projection_id);

}  // namespace quarnix::api
