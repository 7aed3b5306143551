// The v1 mesh buffer: the only form in which triangle geometry leaves the
// engine. A buffer is a JSON header plus a byte blob; per chunk the blob holds
// one run of 12-byte interleaved vertices (u16 x3 quantised position, i8 x2
// octahedral normal, u32 instance index) followed by one run of chunk-local
// u16 or u32 triangle indices. Session chunks and the one-shot buffer both go
// through encode_chunk, so a chunk's bytes are the same on either path.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"
#include "geometry/product_mesh.h"

namespace quarnix::stream {

struct Attribute {
  std::string name;
  std::string type;
  uint32_t count = 0;
  uint32_t offset = 0;
};

struct VertexLayout {
  bool interleaved = true;
  uint32_t stride_bytes = 12;
  std::vector<Attribute> attributes;

  // position u16x3 @0, normal_oct i8x2 @6, instanceIndex u32 @8.
  static VertexLayout v1();
};

inline constexpr uint32_t kVertexStride = 12;
// Vertex counts up to this many are addressed with 16-bit indices.
inline constexpr uint32_t kMaxU16Vertices = 65535;
// Quantised positions span 0..65535 steps per axis.
inline constexpr uint32_t kQuantSteps = 65535;

enum class IndexType : uint8_t { U16, U32 };
const char* index_type_name(IndexType type);  // "u16" / "u32"
inline uint32_t index_width(IndexType type) { return type == IndexType::U16 ? 2 : 4; }

struct VertexRange {
  uint32_t byte_offset = 0;
  uint32_t count = 0;
};

struct IndexRange {
  uint32_t byte_offset = 0;
  uint32_t count = 0;
  IndexType index_type = IndexType::U16;
};

struct ChunkHeader {
  uint32_t chunk_id = 0;
  int64_t storey_level = 1;
  std::optional<std::string> bucket;  // reserved; always absent in v1
  std::array<int64_t, 3> quant_origin_mm{};
  uint32_t quant_scale_mm = 1;
  std::array<int64_t, 6> bbox_mm{};  // min x, y, z, max x, y, z
  VertexRange vertices;
  IndexRange indices;
  uint32_t triangle_count = 0;
};

struct MeshBufferHeader {
  uint32_t mesh_buffer_version = 1;
  std::string units = "mm";
  std::string determinism = "stable";
  VertexLayout vertex_layout;
  std::vector<ChunkHeader> chunks;
  // The whole model's identity table in instance-index order. Borrowed from
  // the plan: a header lives only until it is written, and copying every
  // identity string for every chunk request would cost more than encoding.
  std::span<const std::string> guid_table;
};

// One product of a chunk as the encoder sees it: its mesh (borrowed) and the
// instance index every one of its vertices carries.
struct ChunkProduct {
  const geometry::ProductMesh* mesh = nullptr;
  uint32_t instance_index = 0;
};

// Appends one chunk blob to `out` and describes it. Byte offsets in the
// returned header count from the start of `out`, so they include whatever
// `out` held on entry; index values stay chunk-local.
//   ok, header    the blob was appended
//   ok, nullopt   the chunk has no vertex or no index; nothing appended
//   failure       a mesh is malformed or a size passes u32 (message is the
//                 bare text, e.g. "chunk blob allocation failed"); `out` is
//                 left exactly as it was, since every check runs first
// Cost: one pass over the positions for the box, one writing vertices, one
// writing indices; `out` grows once, by the chunk's exact size.
Result<std::optional<ChunkHeader>> encode_chunk(uint32_t chunk_id, int64_t storey_level,
                                                std::span<const ChunkProduct> products,
                                                std::vector<uint8_t>& out);

// Octahedral encoding of a normal into two signed bytes in [-127, 127].
// Zero, NaN or infinite normals give (0, 0); a negative-zero z is not folded.
std::array<int8_t, 2> oct_encode(float x, float y, float z);

// The v1 header around a list of chunk headers and the identity table,
// which must outlive the header.
MeshBufferHeader make_header(std::vector<ChunkHeader> chunks,
                             const std::vector<std::string>& guid_table);

// Compact header JSON with guid_table as the last key. Never fails from the
// caller's side: when the header cannot be written (a string that is not
// UTF-8, memory exhausted) the ordinary result is
// {"error":"header serialize failed"}.
std::string header_to_json(const MeshBufferHeader& header);

// The identity table as header_to_json writes it after "guid_table": (a JSON
// array of strings); nullopt when an entry is not UTF-8.
std::optional<std::string> guid_table_json(std::span<const std::string> table);

}  // namespace quarnix::stream
