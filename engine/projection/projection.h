// Plan projections of a session's storeys: creating one (options, one chunk
// per storey, the boxes of their drawings and the manifest that describes
// them) and drawing one chunk as a JSON header and a blob of integer point
// runs. A projection never changes after it is created; every chunk request
// recomputes its drawing from the model.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "projection/extract.h"
#include "projection/options.h"
#include "spf/model.h"

namespace quarnix::projection {

// A candidate product of a storey and the family it is drawn as.
struct StoreyMember {
  uint64_t id = 0;
  Family family = Family::Cut;
};

// One storey's drawing.
struct ProjectionChunk {
  uint32_t chunk_id = 0;  // position in the storey list, from 0
  uint64_t storey_id = 0;
  std::optional<std::string> guid;  // canonical UUID text, null when the GlobalId does not decode
  std::optional<std::string> name;  // null when empty or not a string
  int64_t elevation_mm = 0;
  std::array<int64_t, 4> bbox_mm{};  // min x, min y, max x, max y; zeros when nothing is drawn
  // The candidates that the model's containment puts in this storey, in
  // scan order (candidate type order, then file order), taken when the
  // projection is made. Chunk requests walk these and nothing else, so
  // products of other storeys never cost a look-up.
  std::vector<StoreyMember> members;
};

struct PlanProjection {
  uint64_t id = 0;
  PlanProjectionOpts opts;
  std::vector<ProjectionChunk> chunks;  // chunk id order
};

// The id after `last`: ids start at 1 and skip 0 when the counter wraps.
inline uint64_t next_projection_id(uint64_t last) { return last + 1 == 0 ? 1 : last + 1; }

// Reads and validates the options, makes one chunk per listed storey and
// runs every candidate product's extraction once to learn the boxes.
// `scale` is millimetres per model unit. The failure is the bare message
// ("invalid projection options: ...", "model has no building storeys", ...).
Result<PlanProjection> create_projection(const spf::SpfModel& model, double scale, uint64_t id,
                                         std::string_view options_text);

// The manifest JSON: compact, keys in wire order.
std::string manifest_json(const PlanProjection& projection);

// One chunk's drawing as it goes over the wire.
struct ProjectionDrawing {
  std::string header;
  std::vector<uint8_t> blob;
};

// Draws chunk `chunk_id`: every member's primitives as point runs relative
// to the chunk's box corner, with the accounting of drawn, omitted and
// excluded members. The failure is the bare message ("projection has no
// chunk 8", "chunk exceeds 250000 primitives", ...); a failing chunk yields
// nothing at all.
Result<ProjectionDrawing> draw_projection_chunk(const spf::SpfModel& model, double scale,
                                                const PlanProjection& projection, uint32_t chunk_id);

}  // namespace quarnix::projection
