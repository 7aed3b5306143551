// The table of live sessions behind the numeric handles.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "interpret/mesh_cache.h"
#include "interpret/plan.h"
#include "interpret/relation_index.h"
#include "interpret/styles.h"
#include "projection/projection.h"
#include "spf/model.h"
#include "stream/chunk_styles.h"

namespace quarnix::api {

struct Session {
  spf::SpfModel model;
  interpret::MeshPlan plan;
  uint64_t model_logical_bytes = 0;
  uint64_t plan_logical_bytes = 0;
  uint64_t chunk_requests = 0;
  uint64_t peak_chunk_working_bytes = 0;
  uint64_t peak_projection_working_bytes = 0;
  // Planned products whose boolean trees nest past the depth the mesher
  // follows (counted once, at open).
  uint64_t products_over_depth = 0;
  uint64_t products_over_file_budget = 0;  // of those over a budget, past the whole file's
  uint64_t products_simplified = 0;        // drawn without unsupported items or cut-off nesting
  // The meshes the planning pass left for the chunks; each leaves when its
  // chunk is first built.
  interpret::ProductMeshCache mesh_cache;
  // Live plan projections by id; ids come from last_projection_id and are
  // never reused within the session, even after a failed request.
  std::map<uint64_t, projection::PlanProjection> projections;
  uint64_t last_projection_id = 0;
  // Reverse relationship indexes for element information and the spatial
  // tree, made on the first such request (opening stays as fast as before).
  std::unique_ptr<interpret::RelationIndex> relations;
  // Reverse indexes of the model's styles and materials, made on the
  // session's first colour request (opening a model does not pay for them).
  std::unique_ptr<interpret::StyleIndex> styles;
  // What the colours of the chunk served last need of its meshes, so that
  // a viewer asking for a chunk and then its colours meshes it once. One
  // chunk's worth, at most ChunkRunRecord::kMaxBytes; not a mesh, and not
  // counted in the statistics.
  std::optional<stream::ChunkRunRecord> recent_chunk_runs;
};

class SessionTable {
 public:
  // Stores the session under a fresh handle: the counter advances (wrapping,
  // skipping 0) until it names no live session.
  uint32_t insert(std::unique_ptr<Session> session);
  void erase(uint32_t handle) { sessions_.erase(handle); }
  Session* find(uint32_t handle);
  size_t size() const { return sessions_.size(); }
  void set_last_handle(uint32_t value) { last_handle_ = value; }

 private:
  std::map<uint32_t, std::unique_ptr<Session>> sessions_;
  uint32_t last_handle_ = 0;
};

// The engine instance's one table, created on first use, never destroyed.
SessionTable& session_table();

}  // namespace quarnix::api
