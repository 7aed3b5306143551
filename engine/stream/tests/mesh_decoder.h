// Test-side reader of mesh buffers: the inverse of the encoder, written the
// way a consumer would, from the header JSON and the blob alone. Positions
// come back in world millimetres, normals as unit vectors.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quarnix::stream::testing {

// Turns a header text and a blob back into geometry. decode_buffer copies the GUID table, then
// walks the chunk entries in header order and slices the blob by their offsets and counts. Each
// 12-byte vertex holds three u16 position steps, two signed normal bytes and a u32 instance index,
// which read_u16, oct_decode and read_u32 convert. The three per-vertex vectors grow together, so
// entry v in each belongs to the same vertex.
struct DecodedChunk {
  uint32_t chunk_id = 0;
  int64_t storey_level = 0;
  std::array<int64_t, 3> origin{};
  uint32_t scale = 1;
  std::vector<std::array<double, 3>> positions;  // world mm
  std::vector<std::array<double, 3>> normals;    // unit length, or (0,0,1) for (0,0)
  std::vector<uint32_t> instance_indices;
  std::vector<uint32_t> indices;  // chunk-local
};

struct DecodedBuffer {
  nlohmann::json header;
  std::vector<DecodedChunk> chunks;
  std::vector<std::string> guid_table;
};

inline double sign_of(double a) { return a >= 0.0 ? 1.0 : -1.0; }

inline std::array<double, 3> oct_decode(int8_t a, int8_t b) {
  const double ex = a / 127.0, ey = b / 127.0;
  double x = ex, y = ey, z = 1.0 - std::fabs(ex) - std::fabs(ey);
  // A negative z marks the lower half of the octahedron, which is folded outward over the corners
  // of the square. For (127, 127), ex = ey = 1 gives z = -1, and x and y both become (1 - 1) * 1 =
  // 0, so the result is (0, 0, -1). Both lines read ex and ey, so the new x does not leak into y.
  if (z < 0.0) {
    x = (1.0 - std::fabs(ey)) * sign_of(ex);
    y = (1.0 - std::fabs(ex)) * sign_of(ey);
  }
  const double len = std::sqrt(x * x + y * y + z * z);
  return {x / len, y / len, z / len};
}

inline uint16_t read_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Little-endian, built byte by byte, so neither the host's byte order nor the alignment of p
// matters. Each byte is widened first because shifting a promoted int by 24 could reach its sign
// bit.
inline uint32_t read_u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Throws std::runtime_error on a header/blob mismatch (tests only).
inline DecodedBuffer decode_buffer(const std::string& header_text, const std::vector<uint8_t>& blob) {
  DecodedBuffer out;
  out.header = nlohmann::json::parse(header_text);
  for (const auto& g : out.header.at("guid_table")) out.guid_table.push_back(g.get<std::string>());
  for (const auto& c : out.header.at("chunks")) {
    DecodedChunk d;
    d.chunk_id = c.at("chunk_id").get<uint32_t>();
    d.storey_level = c.at("storey_level").get<int64_t>();
    for (int a = 0; a < 3; ++a) d.origin[a] = c.at("quant_origin_mm")[a].get<int64_t>();
    d.scale = c.at("quant_scale_mm").get<uint32_t>();
    const uint64_t voff = c.at("vertices").at("byte_offset").get<uint64_t>();
    const uint64_t vcount = c.at("vertices").at("count").get<uint64_t>();
    const uint64_t ioff = c.at("indices").at("byte_offset").get<uint64_t>();
    const uint64_t icount = c.at("indices").at("count").get<uint64_t>();
    const bool wide = c.at("indices").at("index_type").get<std::string>() == "u32";
    // The loops below read through raw pointers. With 8 vertices at offset 0 and 36 u16 indices at
    // offset 96, the blob needs 96 + 72 = 168 bytes.
    if (voff + vcount * 12 > blob.size() || ioff + icount * (wide ? 4 : 2) > blob.size()) {
      throw std::runtime_error("chunk runs past the blob");
    }
    for (uint64_t v = 0; v < vcount; ++v) {
      const uint8_t* p = blob.data() + voff + v * 12;
      std::array<double, 3> pos;
      for (int a = 0; a < 3; ++a) {
        // Stored steps are unsigned, so the origin is the lowest value a chunk can express on each
        // axis. Origin 1000, scale 2 and a stored 300 give 1600 mm.
        pos[a] = static_cast<double>(d.origin[a]) + read_u16(p + 2 * a) * static_cast<double>(d.scale);
      }
      d.positions.push_back(pos);
      d.normals.push_back(oct_decode(static_cast<int8_t>(p[6]), static_cast<int8_t>(p[7])));
      d.instance_indices.push_back(read_u32(p + 8));
    }
    for (uint64_t i = 0; i < icount; ++i) {
      d.indices.push_back(wide ? read_u32(blob.data() + ioff + i * 4)
                               : read_u16(blob.data() + ioff + i * 2));
    }
    out.chunks.push_back(std::move(d));
  }
  return out;
}

}  // namespace quarnix::stream::testing
