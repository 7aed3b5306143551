// The whole model as one mesh buffer, in one call and without a session:
// parse, plan with the meshes kept, encode every chunk and concatenate the
// chunk blobs. For the same bytes each chunk's bytes equal what the session
// path serves for that chunk id; only the header offsets differ.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "stream/chunk_builder.h"

namespace quarnix::stream {

// Options of the one-shot buffer. `bucket` is a reserved hint with no effect
// yet: every chunk header's bucket stays null.
struct MeshOpts {
  std::optional<std::string> bucket;
};

// Reads options leniently: surrounding Unicode white space is trimmed, then
// a JSON object's "bucket" (null or a string) or a JSON array's first
// element is the bucket. Anything else (empty, not JSON, another shape or
// type) gives no bucket. Never fails.
MeshOpts read_mesh_options(std::string_view text);

// For callers that should refuse what the lenient reading ignores (the
// command-line tool): fails with "invalid buffer options: ..." unless the
// text, trimmed, is empty, a JSON object or a JSON array.
Status check_mesh_options(std::string_view text);

// The one-shot mesh buffer. The failure text is the complete envelope,
// {"error": "mesh buffer parse error: ..."} for unreadable or unplannable
// bytes and {"error": "mesh buffer encode error: ..."} for encoding.
// Peak memory holds the model, the plan with every product mesh, one chunk
// blob and the combined blob.
Result<MeshBufferResult> mesh_buffer_from_ifc(std::span<const uint8_t> bytes,
                                              std::string_view options_json);

}  // namespace quarnix::stream
