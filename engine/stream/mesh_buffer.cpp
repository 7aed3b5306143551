#include "stream/mesh_buffer.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>

#include "common/json_writer.h"
#include "stream/envelope.h"

namespace quarnix::stream {
namespace {

constexpr uint64_t kU32Max = std::numeric_limits<uint32_t>::max();

// floor/ceil results are converted with saturation so that absurd
// coordinates give the nearest representable box instead of undefined casts.
int64_t saturate_i64(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (v < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

// Steps per quantum: the smallest whole number that fits the extent into
// 65,535 steps. An extent too large for u32 steps saturates (its positions
// then clamp) instead of wrapping.
uint32_t quant_scale_for(double extent) {
  if (!(extent > kQuantSteps)) return 1;
  double scale = std::ceil(extent / kQuantSteps);
  if (!(scale < 4294967296.0)) return std::numeric_limits<uint32_t>::max();
  return scale < 1.0 ? 1 : static_cast<uint32_t>(scale);
}

uint16_t quantise(double coordinate, double origin, double scale) {
  double q = std::round((coordinate - origin) / scale);  // half away from zero
  if (!std::isfinite(q) || q <= 0.0) return 0;
  if (q >= 65535.0) return 65535;
  return static_cast<uint16_t>(q);
}

int8_t oct_component(double c) {
  if (std::isnan(c)) return 0;
  if (c < -1.0) c = -1.0;
  if (c > 1.0) c = 1.0;
  double r = std::round(c * 127.0);
  if (r < -127.0) r = -127.0;
  if (r > 127.0) r = 127.0;
  return static_cast<int8_t>(r);
}

// sgn with negative zero counted as positive.
double sign_of(double a) { return a >= 0.0 ? 1.0 : -1.0; }

void put_u16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void put_u32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

struct Bounds {
  double min[3];
  double max[3];
};

// Min/max per axis; comparisons are strict so NaN never enters, and a bound
// left infinite (no finite coordinate on that axis) becomes 0.
Bounds chunk_bounds(std::span<const ChunkProduct> products) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  Bounds b{{inf, inf, inf}, {-inf, -inf, -inf}};
  for (const ChunkProduct& p : products) {
    const std::vector<double>& pos = p.mesh->positions;
    const size_t n = p.mesh->vertex_count() * 3;
    for (size_t i = 0; i < n; i += 3) {
      for (int a = 0; a < 3; ++a) {
        const double c = pos[i + a];
        if (c < b.min[a]) b.min[a] = c;
        if (c > b.max[a]) b.max[a] = c;
      }
    }
  }
  for (int a = 0; a < 3; ++a) {
    if (!std::isfinite(b.min[a])) b.min[a] = 0.0;
    if (!std::isfinite(b.max[a])) b.max[a] = 0.0;
  }
  return b;
}

}  // namespace

VertexLayout VertexLayout::v1() {
  VertexLayout layout;
  layout.interleaved = true;
  layout.stride_bytes = kVertexStride;
  layout.attributes = {
      {"position", "u16", 3, 0},
      {"normal_oct", "i8", 2, 6},
      {"instanceIndex", "u32", 1, 8},
  };
  return layout;
}

const char* index_type_name(IndexType type) { return type == IndexType::U16 ? "u16" : "u32"; }

std::array<int8_t, 2> oct_encode(float x, float y, float z) {
  const double dx = x, dy = y, dz = z;
  const double s = std::fabs(dx) + std::fabs(dy) + std::fabs(dz);
  if (!std::isfinite(s) || s < 1e-12) return {0, 0};
  double u = dx / s;
  double v = dy / s;
  if (dz < 0.0) {
    const double fu = (1.0 - std::fabs(v)) * sign_of(u);
    const double fv = (1.0 - std::fabs(u)) * sign_of(v);
    u = fu;
    v = fv;
  }
  return {oct_component(u), oct_component(v)};
}

Result<std::optional<ChunkHeader>> encode_chunk(uint32_t chunk_id, int64_t storey_level,
                                                std::span<const ChunkProduct> products,
                                                std::vector<uint8_t>& out) {
  // 1. Per product: well-formed, and the running totals still fit u32.
  uint64_t vertex_total = 0;
  uint64_t index_total = 0;
  for (const ChunkProduct& p : products) {
    const geometry::ProductMesh& m = *p.mesh;
    if (m.positions.size() != m.normals.size()) {
      return fail("chunk mesh position/normal counts differ");
    }
    if (m.indices.size() % 3 != 0) {
      return fail("product mesh index count is not a triangle multiple");
    }
    vertex_total += m.vertex_count();
    if (vertex_total > kU32Max) return fail("vertex count overflows usize");
    index_total += m.index_count();
    if (index_total > kU32Max) return fail("index count overflows usize");
  }

  // 2. Nothing to draw is not an error, and not a zero-length blob either.
  if (vertex_total == 0 || index_total == 0) return std::optional<ChunkHeader>{};

  // 3. Index width and the byte layout, every sum checked against u32.
  const IndexType type = vertex_total <= kMaxU16Vertices ? IndexType::U16 : IndexType::U32;
  const uint64_t vertex_bytes = vertex_total * kVertexStride;
  if (vertex_bytes > kU32Max) return fail("chunk vertex byte length overflows usize");
  const uint64_t index_bytes = index_total * index_width(type);
  if (index_bytes > kU32Max) return fail("chunk index byte length overflows usize");
  const uint64_t base = out.size();
  const uint64_t index_offset = base + vertex_bytes;
  if (index_offset > kU32Max) return fail("chunk index offset overflows usize");
  if (index_offset + index_bytes > kU32Max) return fail("chunk blob length overflows usize");
  const uint64_t chunk_bytes = vertex_bytes + index_bytes;
  if (chunk_bytes > kU32Max) return fail("chunk allocation length overflows usize");

  if (base + chunk_bytes > out.max_size()) return fail("chunk blob allocation failed");
#if defined(__cpp_exceptions)
  try {
    out.reserve(base + chunk_bytes);
  } catch (const std::bad_alloc&) {
    return fail("chunk blob allocation failed");
  }
#else
  out.reserve(base + chunk_bytes);
#endif

  // 4-5. Box and quantisation frame.
  const Bounds b = chunk_bounds(products);
  ChunkHeader h;
  h.chunk_id = chunk_id;
  h.storey_level = storey_level;
  double extent = 0.0;
  for (int a = 0; a < 3; ++a) {
    h.bbox_mm[a] = saturate_i64(std::floor(b.min[a]));
    h.bbox_mm[3 + a] = saturate_i64(std::ceil(b.max[a]));
    h.quant_origin_mm[a] = h.bbox_mm[a];
    const double d = b.max[a] - b.min[a];
    if (d > extent) extent = d;  // NaN compares false and is passed over
  }
  h.quant_scale_mm = quant_scale_for(extent);
  h.vertices = {static_cast<uint32_t>(base), static_cast<uint32_t>(vertex_total)};
  h.indices = {static_cast<uint32_t>(index_offset), static_cast<uint32_t>(index_total), type};
  h.triangle_count = static_cast<uint32_t>(index_total / 3);

  // The capacity is already there, so this resize cannot reallocate.
  out.resize(base + chunk_bytes);
  uint8_t* w = out.data() + base;

  // 6. Vertices.
  const double origin[3] = {static_cast<double>(h.quant_origin_mm[0]),
                            static_cast<double>(h.quant_origin_mm[1]),
                            static_cast<double>(h.quant_origin_mm[2])};
  const double scale = h.quant_scale_mm;
  // Flat-shaded faces repeat one normal over their corners: the last one
  // encoded, compared bit for bit, is reused.
  uint32_t last_normal[3] = {0, 0, 0};
  std::array<int8_t, 2> oct = oct_encode(0.0f, 0.0f, 0.0f);
  for (const ChunkProduct& p : products) {
    const std::vector<double>& pos = p.mesh->positions;
    const std::vector<float>& nrm = p.mesh->normals;
    const size_t n = p.mesh->vertex_count();
    for (size_t v = 0; v < n; ++v) {
      const size_t i = v * 3;
      put_u16(w + 0, quantise(pos[i], origin[0], scale));
      put_u16(w + 2, quantise(pos[i + 1], origin[1], scale));
      put_u16(w + 4, quantise(pos[i + 2], origin[2], scale));
      uint32_t normal[3];
      std::memcpy(normal, &nrm[i], sizeof normal);
      if (normal[0] != last_normal[0] || normal[1] != last_normal[1] || normal[2] != last_normal[2]) {
        oct = oct_encode(nrm[i], nrm[i + 1], nrm[i + 2]);
        std::memcpy(last_normal, normal, sizeof normal);
      }
      w[6] = static_cast<uint8_t>(oct[0]);
      w[7] = static_cast<uint8_t>(oct[1]);
      put_u32(w + 8, p.instance_index);
      w += kVertexStride;
    }
  }

  // 7. Indices, shifted by the vertices of the products before.
  uint32_t first_vertex = 0;
  for (const ChunkProduct& p : products) {
    if (type == IndexType::U16) {
      for (uint32_t idx : p.mesh->indices) {
        put_u16(w, static_cast<uint16_t>(idx + first_vertex));
        w += 2;
      }
    } else {
      for (uint32_t idx : p.mesh->indices) {
        put_u32(w, idx + first_vertex);
        w += 4;
      }
    }
    first_vertex += static_cast<uint32_t>(p.mesh->vertex_count());
  }

  return std::optional<ChunkHeader>{std::move(h)};
}

MeshBufferHeader make_header(std::vector<ChunkHeader> chunks,
                             const std::vector<std::string>& guid_table) {
  MeshBufferHeader header;
  header.vertex_layout = VertexLayout::v1();
  header.chunks = std::move(chunks);
  header.guid_table = guid_table;
  return header;
}

namespace {

void write_chunk(JsonWriter& w, const ChunkHeader& c) {
  w.begin_object();
  w.key("chunk_id").uinteger(c.chunk_id);
  w.key("storey_level").integer(c.storey_level);
  w.key("bucket");
  if (c.bucket) {
    w.string(*c.bucket);
  } else {
    w.null();
  }
  w.key("quant_origin_mm").begin_array();
  for (int64_t v : c.quant_origin_mm) w.integer(v);
  w.end_array();
  w.key("quant_scale_mm").uinteger(c.quant_scale_mm);
  w.key("bbox_mm").begin_array();
  for (int64_t v : c.bbox_mm) w.integer(v);
  w.end_array();
  w.key("vertices").begin_object();
  w.key("byte_offset").uinteger(c.vertices.byte_offset);
  w.key("count").uinteger(c.vertices.count);
  w.end_object();
  w.key("indices").begin_object();
  w.key("byte_offset").uinteger(c.indices.byte_offset);
  w.key("count").uinteger(c.indices.count);
  w.key("index_type").string(index_type_name(c.indices.index_type));
  w.end_object();
  w.key("triangle_count").uinteger(c.triangle_count);
  w.end_object();
}

// Printable ASCII without a quote or backslash is written as it stands.
bool is_plain_ascii(std::string_view text) {
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') return false;
  }
  return true;
}

// The identity table is the bulk of every header (one entry per product of
// the model, repeated in each chunk's header), so it is appended straight
// to the text, reserved once, checking and copying each entry in one pass.
// False when an entry is not UTF-8.
bool append_guid_array(std::string& out, std::span<const std::string> table) {
  size_t size = out.size() + 3;
  for (const std::string& g : table) size += g.size() + 3;
  out.reserve(size);
  out.push_back('[');
  for (size_t i = 0; i < table.size(); ++i) {
    if (i) out.push_back(',');
    const std::string& g = table[i];
    if (is_plain_ascii(g)) {
      out.push_back('"');
      out += g;
      out.push_back('"');
    } else if (is_utf8(g)) {
      append_json_string(out, g);
    } else {
      return false;
    }
  }
  out.push_back(']');
  return true;
}

bool header_strings_are_utf8(const MeshBufferHeader& h) {
  if (!is_utf8(h.units) || !is_utf8(h.determinism)) return false;
  for (const Attribute& a : h.vertex_layout.attributes) {
    if (!is_utf8(a.name) || !is_utf8(a.type)) return false;
  }
  for (const ChunkHeader& c : h.chunks) {
    if (c.bucket && !is_utf8(*c.bucket)) return false;
  }
  return true;
}

std::optional<std::string> write_header(const MeshBufferHeader& h) {
  if (!header_strings_are_utf8(h)) return std::nullopt;
  JsonWriter w;
  w.begin_object();
  w.key("mesh_buffer_version").uinteger(h.mesh_buffer_version);
  w.key("units").string(h.units);
  w.key("determinism").string(h.determinism);
  w.key("vertex_layout").begin_object();
  w.key("interleaved").boolean(h.vertex_layout.interleaved);
  w.key("stride_bytes").uinteger(h.vertex_layout.stride_bytes);
  w.key("attributes").begin_array();
  for (const Attribute& a : h.vertex_layout.attributes) {
    w.begin_object();
    w.key("name").string(a.name);
    w.key("type").string(a.type);
    w.key("count").uinteger(a.count);
    w.key("offset").uinteger(a.offset);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  w.key("chunks").begin_array();
  for (const ChunkHeader& c : h.chunks) write_chunk(w, c);
  w.end_array();
  w.key("guid_table");
  // The last key's value and the closing brace go on by hand.
  std::string out = w.take();
  if (!append_guid_array(out, h.guid_table)) return std::nullopt;
  out.push_back('}');
  return out;
}

}  // namespace

std::optional<std::string> guid_table_json(std::span<const std::string> table) {
  std::string out;
  if (!append_guid_array(out, table)) return std::nullopt;
  return out;
}

std::string header_to_json(const MeshBufferHeader& header) {
  static constexpr const char* kFailed = "{\"error\":\"header serialize failed\"}";
#if defined(__cpp_exceptions)
  try {
    return write_header(header).value_or(kFailed);
  } catch (const std::bad_alloc&) {
    return kFailed;
  }
#else
  return write_header(header).value_or(kFailed);
#endif
}

}  // namespace quarnix::stream
