/*
 * Checks how product meshes are packed into one chunk of bytes and described by a JSON header.
 * Small hand-made meshes go through encode_chunk, which appends 12-byte vertices and then the
 * indices to a blob and returns the chunk's header entry; make_header and header_to_json turn such
 * entries into text. The tests compare raw bytes where the exact layout matters, and otherwise
 * decode header and blob together to compare with the input. They also cover chunks with nothing
 * to draw, malformed meshes and buffers that already hold data.
 */
#include "stream/mesh_buffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "stream/tests/mesh_decoder.h"

namespace quarnix::stream {
namespace {

using geometry::ProductMesh;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// An axis-aligned box as a mesher would make it: 4 vertices per face with the
// face normal, two triangles per face.
ProductMesh box_mesh(std::array<double, 3> lo, std::array<double, 3> hi) {
  ProductMesh m;
  for (int axis = 0; axis < 3; ++axis) {
    for (int side = 0; side < 2; ++side) {
      // u and v follow axis cyclically, so axis, u and v form a right-handed frame: for axis 1 (y)
      // they are 2 (z) and 0 (x).
      const int u = (axis + 1) % 3, v = (axis + 2) % 3;
      // Taken before the face's four vertices are added, so it is the index of the first of them.
      // Faces come out as -x, +x, -y, +y, -z, +z, and tests that read vertices 4 to 7 as the +x
      // face depend on this order.
      const uint32_t first = static_cast<uint32_t>(m.vertex_count());
      const double corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
      for (const auto& c : corners) {
        std::array<double, 3> p;
        p[axis] = side ? hi[axis] : lo[axis];
        p[u] = c[0] ? hi[u] : lo[u];
        p[v] = c[1] ? hi[v] : lo[v];
        m.positions.insert(m.positions.end(), p.begin(), p.end());
        float n[3] = {0, 0, 0};
        n[axis] = side ? 1.0f : -1.0f;
        m.normals.insert(m.normals.end(), n, n + 3);
      }
      m.indices.insert(m.indices.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
    }
  }
  return m;
}

// A strip of `n` vertices along x (1 mm apart) with one degenerate triangle
// per three vertices; enough to exercise counts without real geometry.
ProductMesh strip_mesh(uint32_t n) {
  ProductMesh m;
  for (uint32_t i = 0; i < n; ++i) {
    // The wrap at 1000 keeps the extent below 1000 mm however many vertices there are, so the
    // index tests stay at scale 1.
    m.positions.insert(m.positions.end(), {static_cast<double>(i % 1000), 0.0, 0.0});
    m.normals.insert(m.normals.end(), {0.0f, 0.0f, 1.0f});
  }
  // One or two vertices left over at the end get no triangle: 65533 vertices give 65532 indices.
  for (uint32_t i = 0; i + 2 < n; i += 3) m.indices.insert(m.indices.end(), {i, i + 1, i + 2});
  return m;
}

TEST(MeshBuffer, WorkedExampleHeaderAndFarVertex) {
  // The x extent is 98500.5 + 1500.25 = 100000.75 mm. That is more than 65535 steps of 1 mm, so
  // the scale becomes 2. The origin is the minimum rounded down (-1501), and the box's upper end
  // is the maximum rounded up (98501).
  ProductMesh wall = box_mesh({-1500.25, 0, 300}, {98500.5, 4000, 3300});
  std::vector<uint8_t> blob;
  const ChunkProduct products[] = {{&wall, 0}};
  auto r = encode_chunk(0, 1, products, blob);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(r->has_value());
  const ChunkHeader& c = **r;

  EXPECT_EQ(header_to_json(make_header({c}, {"0xWALL01"})),
            R"({"mesh_buffer_version":1,"units":"mm","determinism":"stable","vertex_layout":{"interleaved":true,"stride_bytes":12,"attributes":[{"name":"position","type":"u16","count":3,"offset":0},{"name":"normal_oct","type":"i8","count":2,"offset":6},{"name":"instanceIndex","type":"u32","count":1,"offset":8}]},"chunks":[{"chunk_id":0,"storey_level":1,"bucket":null,"quant_origin_mm":[-1501,0,300],"quant_scale_mm":2,"bbox_mm":[-1501,0,300,98501,4000,3300],"vertices":{"byte_offset":0,"count":24},"indices":{"byte_offset":288,"count":36,"index_type":"u16"},"triangle_count":12}],"guid_table":["0xWALL01"]})");
  ASSERT_EQ(blob.size(), 24u * 12 + 36 * 2);

  // The +x face (vertices 4..7) lies at x = 98500.5: (98500.5 + 1501) / 2
  // = 50000.75 rounds to 50001; the -x face at x = -1500.25 to 0.
  const auto decoded = testing::decode_buffer(header_to_json(make_header({c}, {})), blob);
  for (int v = 0; v < 4; ++v) {
    EXPECT_EQ(testing::read_u16(blob.data() + v * 12), 0);
    EXPECT_EQ(testing::read_u16(blob.data() + (4 + v) * 12), 50001);
  }
  // Decoding gives 50001 * 2 - 1501 = 98501, half a millimetre from the input and well within one
  // 2 mm step.
  EXPECT_EQ(decoded.chunks[0].positions[4][0], 98501.0);
}

// Pins the vertex layout: three u16 positions, two i8 normal parts and a u32 product index, all
// little-endian, so 0x01020304 is stored as 4, 3, 2, 1. For the folded normal, dividing by
// |x|+|y|+|z| = 1.4 gives x = 0.4286 and y = 0. As z is negative, the fold makes this (1 - 0, 1 -
// 0.4286), and times 127 that rounds to (127, 73).
TEST(MeshBuffer, OneTriangleByteForByte) {
  ProductMesh m;
  m.positions = {0.7, 0, 0, 10, 0, 0, 0, 5, 2};
  m.normals = {0, 0, 1, 1, 0, 0, 0.6f, 0, -0.8f};
  m.indices = {0, 1, 2};
  std::vector<uint8_t> blob;
  const ChunkProduct products[] = {{&m, 0x01020304}};
  auto r = encode_chunk(3, -2, products, blob);
  ASSERT_TRUE(r.ok() && r->has_value());
  const std::vector<uint8_t> expected = {
      1, 0, 0, 0, 0, 0, 0,   0, 4, 3, 2, 1,  // 0.7 rounds to 1; normal (0,0)
      10, 0, 0, 0, 0, 0, 127, 0, 4, 3, 2, 1,  // +x normal
      0, 0, 5, 0, 2, 0, 127, 73, 4, 3, 2, 1,  // (0.6,0,-0.8) folds to (127,73)
      0, 0, 1, 0, 2, 0,                        // u16 indices
  };
  EXPECT_EQ(blob, expected);
  EXPECT_EQ((*r)->chunk_id, 3u);
  EXPECT_EQ((*r)->storey_level, -2);
  EXPECT_EQ((*r)->triangle_count, 1u);
}

// The normal is divided by the sum of its absolute parts, folded if z is below zero, and scaled to
// 127. For (-0.5, 0.5, -0.5) the sum is 1.5, the parts are -1/3 and 1/3, the fold gives -2/3 and
// 2/3, and the result is (-85, 85). A zero, NaN or infinite input must give (0, 0) rather than
// arbitrary bytes.
TEST(MeshBuffer, OctEncode) {
  const float nz = -0.0f;
  const float nanf = std::numeric_limits<float>::quiet_NaN();
  const float inff = std::numeric_limits<float>::infinity();
  struct Case {
    float x, y, z;
    int a, b;
  } cases[] = {
      {0, 0, 1, 0, 0},       {0, 0, -1, 127, 127}, {1, 0, 0, 127, 0},
      {0, -1, 0, 0, -127},   {0.6f, 0, -0.8f, 127, 73},
      {0, 0, 0, 0, 0},       {nanf, 0, 1, 0, 0},   {inff, 0, 0, 0, 0},
      {1, 0, nz, 127, 0},    // negative zero is not below zero: no fold
      {-1, 0, 0, -127, 0},   {nz, 0, -1, 127, 127},  // sgn(-0) is +1
      {-0.5f, 0.5f, -0.5f, -85, 85},
  };
  for (const Case& c : cases) {
    const auto e = oct_encode(c.x, c.y, c.z);
    EXPECT_EQ(e[0], c.a) << c.x << "," << c.y << "," << c.z;
    EXPECT_EQ(e[1], c.b) << c.x << "," << c.y << "," << c.z;
  }
}

TEST(MeshBuffer, QuantisationFrame) {
  struct Case {
    const char* what;
    std::vector<double> positions;  // two vertices
    std::array<int64_t, 3> origin;
    uint32_t scale;
    std::array<int64_t, 6> bbox;
    std::array<uint16_t, 3> second;  // quantised second vertex
  } cases[] = {
      {"extent 65535 fits scale 1", {0, 0, 0, 65535, 1, 1}, {0, 0, 0}, 1, {0, 0, 0, 65535, 1, 1},
       {65535, 1, 1}},
      {"extent 65535.5 needs scale 2", {0, 0, 0, 65535.5, 0, 0}, {0, 0, 0}, 2,
       {0, 0, 0, 65536, 0, 0}, {32768, 0, 0}},
      {"minimum -0.5 floors to -1", {-0.5, 0, 0, 3, 0, 0}, {-1, 0, 0}, 1, {-1, 0, 0, 3, 0, 0},
       {4, 0, 0}},
      {"flat axis at 0.7 quantises to 1", {0, 0.7, 0, 2, 0.7, 0}, {0, 0, 0}, 1, {0, 0, 0, 2, 1, 0},
       {2, 1, 0}},
      {"NaN and infinite coordinates", {kNaN, 1, 2, kInf, 5, 2}, {0, 1, 2}, 1, {0, 1, 2, 0, 5, 2},
       {0, 4, 0}},
      {"extent just over twice the range needs scale 3", {0.5, 0, 0, 131070.75, 0, 0}, {0, 0, 0}, 3,
       {0, 0, 0, 131071, 0, 0}, {43690, 0, 0}},
  };
  for (const Case& c : cases) {
    ProductMesh m;
    m.positions = c.positions;
    m.normals = {0, 0, 1, 0, 0, 1};
    // A degenerate triangle is enough here, but there must be one: a chunk without triangles
    // yields no header.
    m.indices = {0, 1, 0};
    std::vector<uint8_t> blob;
    const ChunkProduct products[] = {{&m, 0}};
    auto r = encode_chunk(0, 1, products, blob);
    ASSERT_TRUE(r.ok() && r->has_value()) << c.what;
    EXPECT_EQ((*r)->quant_origin_mm, c.origin) << c.what;
    EXPECT_EQ((*r)->quant_scale_mm, c.scale) << c.what;
    EXPECT_EQ((*r)->bbox_mm, c.bbox) << c.what;
    // The second vertex starts at byte 12, and its three u16 coordinates come first.
    for (int a = 0; a < 3; ++a) {
      EXPECT_EQ(testing::read_u16(blob.data() + 12 + 2 * a), c.second[a]) << c.what << " axis " << a;
    }
  }
}

TEST(MeshBuffer, FullRangeEndClampsTo65535) {
  // The extent is exactly 65,535 (scale 1) but the origin is floored from
  // 0.75 to 0, so the far vertex rounds to 65,536 and clamps.
  ProductMesh m;
  m.positions = {0.75, 0, 0, 65535.75, 0, 0};
  m.normals = {0, 0, 1, 0, 0, 1};
  m.indices = {0, 1, 1};
  std::vector<uint8_t> blob;
  const ChunkProduct products[] = {{&m, 0}};
  auto r = encode_chunk(0, 1, products, blob);
  ASSERT_TRUE(r.ok() && r->has_value());
  // The scale comes from the true extent, 65535.75 - 0.75 = 65535. Measured from the floored
  // origin it would be 65535.75 and need scale 2.
  EXPECT_EQ((*r)->quant_scale_mm, 1u);
  // 65536 does not fit into 16 bits, so without the clamp this coordinate could not be stored
  // correctly.
  EXPECT_EQ(testing::read_u16(blob.data() + 12), 65535);
}

// The index type depends on the vertex count, not on the largest index used. Both sizes here end
// at index 65534, yet 65536 vertices already switch to u32.
TEST(MeshBuffer, IndexTypeFollowsVertexCount) {
  for (uint32_t n : {65535u, 65536u}) {
    // Split across two products so the second one's shift shows in the run.
    ProductMesh a = strip_mesh(3);
    ProductMesh b = strip_mesh(n - 3);
    std::vector<uint8_t> blob;
    const ChunkProduct products[] = {{&a, 0}, {&b, 1}};
    auto r = encode_chunk(0, 1, products, blob);
    ASSERT_TRUE(r.ok() && r->has_value());
    const ChunkHeader& c = **r;
    const bool wide = n > 65535;
    EXPECT_EQ(c.indices.index_type, wide ? IndexType::U32 : IndexType::U16) << n;
    EXPECT_EQ(c.vertices.count, n);
    EXPECT_EQ(blob.size(), 12ull * n + c.indices.count * (wide ? 4 : 2));
    const auto decoded = testing::decode_buffer(header_to_json(make_header({c}, {})), blob);
    const auto& idx = decoded.chunks[0].indices;
    // The first product has one triangle, so entries 0 to 2 are its own and entry 3 belongs to the
    // second.
    EXPECT_EQ(idx[3], 3u);                           // first index of the second product
    EXPECT_EQ(idx.back(), 3u + (n - 3) / 3 * 3 - 1);  // its last, shifted by 3
  }
}

// A chunk with nothing to draw is a success without a value, which callers must tell apart from an
// error. Vertices that no triangle uses do not count as content, and the two bytes already in the
// blob must stay the only ones.
TEST(MeshBuffer, EmptyChunksAppendNothing) {
  ProductMesh points;  // vertices but no triangles
  points.positions = {1, 2, 3};
  points.normals = {0, 0, 1};
  ProductMesh nothing;
  std::vector<uint8_t> blob = {9, 9};
  const ChunkProduct with_points[] = {{&points, 0}, {&nothing, 1}};
  auto r = encode_chunk(0, 1, with_points, blob);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->has_value());
  auto none = encode_chunk(0, 1, {}, blob);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  EXPECT_EQ(blob, (std::vector<uint8_t>{9, 9}));
}

TEST(MeshBuffer, AppendsAfterExistingBytesWithChunkLocalIndices) {
  ProductMesh a = box_mesh({0, 0, 0}, {1000, 200, 3000});
  ProductMesh b = box_mesh({2000, 0, 0}, {2500, 500, 500});
  const ChunkProduct products[] = {{&a, 5}, {&b, 9}};
  std::vector<uint8_t> fresh;
  auto r0 = encode_chunk(2, 3, products, fresh);
  std::vector<uint8_t> blob(1000, 0xAB);
  auto r = encode_chunk(2, 3, products, blob);
  ASSERT_TRUE(r.ok() && r->has_value() && r0.ok() && r0->has_value());
  const ChunkHeader& c = **r;
  EXPECT_EQ(c.vertices.byte_offset, 1000u);
  // Byte offsets count from the start of the whole blob, so the 1000 bytes already there are
  // included; 48 is the 24 vertices of each box.
  EXPECT_EQ(c.indices.byte_offset, 1000u + 12 * 48);
  EXPECT_EQ(blob.size(), 1000 + fresh.size());
  EXPECT_EQ(std::vector<uint8_t>(blob.begin(), blob.begin() + 1000), std::vector<uint8_t>(1000, 0xAB));
  // The same bytes as a fresh buffer: offsets differ, contents do not.
  EXPECT_EQ(std::vector<uint8_t>(blob.begin() + 1000, blob.end()), fresh);
  // The second product's first triangle is shifted by the first's 24 vertices.
  EXPECT_EQ(testing::read_u16(blob.data() + c.indices.byte_offset + 36 * 2), 24);
  // Vertex 24 is the second box's first, and its product index sits 8 bytes into the vertex.
  EXPECT_EQ(testing::read_u32(blob.data() + 1000 + 24 * 12 + 8), 9u);
}

TEST(MeshBuffer, MalformedProductFailsAndLeavesBufferAlone) {
  ProductMesh good = box_mesh({0, 0, 0}, {1, 1, 1});
  ProductMesh seven = good;
  // Seven indices make two triangles and one index too many.
  seven.indices.resize(7);
  ProductMesh short_normals = good;
  // Drops the normal of the last vertex, three floats, and leaves its position.
  short_normals.normals.resize(short_normals.normals.size() - 3);
  // In the first and third cases a good mesh comes before the bad one, so the unchanged buffer
  // also shows that no part of the good mesh stays behind after a failure.
  struct Case {
    std::vector<const ProductMesh*> meshes;
    const char* message;
  } cases[] = {
      {{&good, &seven}, "product mesh index count is not a triangle multiple"},
      {{&short_normals}, "chunk mesh position/normal counts differ"},
      // The first failing product decides the message.
      {{&good, &short_normals, &seven}, "chunk mesh position/normal counts differ"},
      {{&seven, &short_normals}, "product mesh index count is not a triangle multiple"},
  };
  for (const Case& c : cases) {
    std::vector<ChunkProduct> products;
    for (const ProductMesh* m : c.meshes) products.push_back({m, 0});
    std::vector<uint8_t> blob(10, 7);
    auto r = encode_chunk(0, 1, products, blob);
    ASSERT_FALSE(r.ok()) << c.message;
    EXPECT_EQ(r.error(), c.message);
    EXPECT_EQ(blob, std::vector<uint8_t>(10, 7));
  }
}

TEST(MeshBuffer, DecodesBackWithinOneStep) {
  // Three products with slanted normals over a wide extent (scale > 1).
  std::vector<ProductMesh> meshes;
  meshes.push_back(box_mesh({-120000.4, 5, -3}, {-119000, 900.5, 2800}));
  meshes.push_back(box_mesh({10000, 20000.25, 0}, {60000.75, 21000, 3100.5}));
  ProductMesh slanted;
  slanted.positions = {0, 0, 0, 100, 0, 50, 0, 100, 50};
  slanted.normals = {0.5f, -0.5f, 0.70710677f, -0.2f, 0.3f, -0.9327379f, 0.f, 0.f, -1.f};
  slanted.indices = {0, 1, 2};
  meshes.push_back(slanted);
  std::vector<ChunkProduct> products;
  // The products point into meshes, so they are collected only after the last mesh is added; a
  // later push_back could move the meshes and leave the pointers dangling.
  for (size_t i = 0; i < meshes.size(); ++i) products.push_back({&meshes[i], static_cast<uint32_t>(10 + i)});

  std::vector<uint8_t> blob;
  auto r = encode_chunk(4, 2, products, blob);
  ASSERT_TRUE(r.ok() && r->has_value());
  const std::string header = header_to_json(make_header({**r}, {"a", "b"}));
  const auto decoded = testing::decode_buffer(header, blob);
  ASSERT_EQ(decoded.chunks.size(), 1u);
  const testing::DecodedChunk& d = decoded.chunks[0];
  // The x extent of about 180001 mm needs 2.75 mm per step, which is rounded up to a scale of 3.
  EXPECT_GT(d.scale, 1u);

  size_t v = 0, first = 0, i = 0;
  for (size_t p = 0; p < meshes.size(); ++p) {
    const ProductMesh& m = meshes[p];
    for (size_t k = 0; k < m.vertex_count(); ++k, ++v) {
      for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(d.positions[v][a], m.positions[k * 3 + a], d.scale);  // one step
      }
      // Dividing by the input's own length keeps the cosine right even if a normal is not exactly
      // of unit length. The limit of 0.999 allows an angle of about 2.5 degrees for the 8-bit
      // rounding.
      double len = std::sqrt(double(m.normals[k * 3]) * m.normals[k * 3] +
                             double(m.normals[k * 3 + 1]) * m.normals[k * 3 + 1] +
                             double(m.normals[k * 3 + 2]) * m.normals[k * 3 + 2]);
      double cosine = 0;
      for (int a = 0; a < 3; ++a) cosine += d.normals[v][a] * m.normals[k * 3 + a] / len;
      EXPECT_GT(cosine, 0.999) << "product " << p << " vertex " << k;
      EXPECT_EQ(d.instance_indices[v], 10 + p);
    }
    // i runs on through all products while first holds the vertices before this one, so this
    // checks both the order of the indices and their shift.
    for (uint32_t idx : m.indices) EXPECT_EQ(d.indices[i++], idx + first);
    first += m.vertex_count();
  }

  // Encoding again gives the same bytes and text.
  std::vector<uint8_t> again;
  auto r2 = encode_chunk(4, 2, products, again);
  EXPECT_EQ(again, blob);
  EXPECT_EQ(header_to_json(make_header({**r2}, {"a", "b"})), header);
}

// The bytes C3 28 are not valid UTF-8, since C3 must be followed by a continuation byte, and the
// caller then gets an error object as text in place of a header. The second check cuts off the
// part before the table: a header with an empty table ends in the three characters []}, so its
// length less 3 is where the list begins.
TEST(MeshBuffer, HeaderThatCannotBeWrittenIsAnErrorObject) {
  EXPECT_EQ(header_to_json(make_header({}, {"ok", std::string("\xC3\x28", 2)})),
            R"({"error":"header serialize failed"})");
  // Escapes stay minimal; non-ASCII passes through as UTF-8.
  EXPECT_EQ(header_to_json(make_header({}, {"q\"\\\x01\t\xC3\xA9"})).substr(
                header_to_json(make_header({}, {})).size() - 3),
            R"(["q\"\\\u0001\té"]})");
}

}  // namespace
}  // namespace quarnix::stream
