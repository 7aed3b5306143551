/*
 * Creates, draws and drops plan projections that live inside a session. Creating one stores it in
 * the session's map under a new id; drawing a chunk needs both the handle and that id, and reads
 * the session's model and scale along with the stored projection. Closing the session drops its
 * projections with it.
 */
#include "api/projection_ops.h"

#include "api/session_table.h"
#include "common/capacity.h"
#include "common/json_writer.h"
#include "projection/projection.h"
#include "stream/envelope.h"

namespace quarnix::api {
namespace {

Failure unknown_handle(uint32_t handle) {
  return fail(error_envelope("unknown or stale handle " + std::to_string(handle)));
}

// Option, storey and chunk failures travel as the encode kind.
Failure encode_failure(const std::string& message) {
  return fail(stream::MeshBufferError::encode(message).envelope("unknown error"));
}

}  // namespace

Result<std::string> source_plan_projection_manifest(uint32_t handle, std::string_view options_json) {
  Session* s = session_table().find(handle);
  if (!s) return unknown_handle(handle);
  const uint64_t id = projection::next_projection_id(s->last_projection_id);
  // Stored before the options are looked at, so a refused request still uses up its id.
  s->last_projection_id = id;
  auto created = projection::create_projection(s->model, s->plan.scale, id, options_json);
  if (!created) return encode_failure(created.error());
  // The manifest has to be written first, because the next statement moves the projection out of
  // created.
  std::string manifest = projection::manifest_json(*created);
  s->projections.insert_or_assign(id, std::move(*created));
  return manifest;
}

Result<stream::MeshBufferResult> source_plan_projection_chunk(uint32_t handle, uint64_t projection_id,
                                                              uint32_t chunk_id) {
  Session* s = session_table().find(handle);
  if (!s) return unknown_handle(handle);
  // Ids are looked up within this session only, so an id must be used with the handle it was
  // created under.
  const auto found = s->projections.find(projection_id);
  if (found == s->projections.end()) {
    return fail(error_envelope("unknown or stale projection " + std::to_string(projection_id)));
  }
  auto drawn = projection::draw_projection_chunk(s->model, s->plan.scale, found->second, chunk_id);
  if (!drawn) return encode_failure(drawn.error());
  // Counts the blob by capacity, not size: a 200-byte header and a blob with 3000 bytes used of
  // 4096 reserved count as 4296. It must be taken before the moves below empty both.
  const uint64_t working = saturating_add(drawn->header.size(), drawn->blob.capacity());
  if (working > s->peak_projection_working_bytes) s->peak_projection_working_bytes = working;
  return stream::MeshBufferResult{std::move(drawn->header), std::move(drawn->blob)};
}

void close_source_plan_projection(uint32_t handle, uint64_t projection_id) {
  if (Session* s = session_table().find(handle)) s->projections.erase(projection_id);
}

}  // namespace quarnix::api
