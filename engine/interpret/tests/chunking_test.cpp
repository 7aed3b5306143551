// Chunking, chunk boxes and the manifest text, on plans built by hand so
// that large vertex counts need no large model.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "interpret/plan.h"

namespace quarnix::interpret {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The defaults let a test name only the numbers it is about; 36 indices keep the product from
// being dropped. The vertex count drives the cutting, while the manifest sums the separate
// estimate into est_vertex_count.
PlannedProduct product(int64_t level, uint32_t vertices, uint32_t indices = 36,
                       std::optional<BoundingBox> box = BoundingBox{0, 0, 0, 1, 1, 1},
                       uint64_t estimate = 24) {
  PlannedProduct p;
  p.storey_level = level;
  p.vertex_count = vertices;
  p.index_count = indices;
  p.bounding_box = box;
  p.vertex_estimate = estimate;
  return p;
}

// Numbers the products by position, so index i, instance id 100 + i and the guid text "id" plus i
// belong together, then cuts the chunks. Storey names set afterwards play no part in the cutting.
MeshPlan plan_of(std::vector<PlannedProduct> products) {
  MeshPlan plan;
  for (size_t i = 0; i < products.size(); ++i) {
    products[i].instance_index = static_cast<uint32_t>(i);
    products[i].instance_id = 100 + i;
    plan.guid_table.push_back("id" + std::to_string(i));
  }
  plan.products = std::move(products);
  plan.chunks = cut_chunks(plan.products);
  return plan;
}

// Reduces chunks to their index lists and checks on the way that each chunk_id equals the chunk's
// position, so ids run from 0 without gaps even where a chunk was dropped.
std::vector<std::vector<uint32_t>> members(const std::vector<PlannedChunk>& chunks) {
  std::vector<std::vector<uint32_t>> out;
  for (size_t i = 0; i < chunks.size(); ++i) {
    EXPECT_EQ(chunks[i].chunk_id, i);
    out.push_back(chunks[i].instance_indices);
  }
  return out;
}

TEST(CutChunks, SplitsAtTheVertexLimitAndByStorey) {
  using Chunks = std::vector<std::vector<uint32_t>>;
  struct Case {
    const char* name;
    std::vector<PlannedProduct> products;
    Chunks chunks;
  };
  // The expected lists hold positions in the input vector. In the fourth case product 0 fills a
  // chunk, products 1 and 2 make 1 + 65,534 = 65,535 and share the next, and product 3 would make
  // 65,536, so it opens a third. An oversized product is not split: its 70,000 vertices stay
  // together.
  const Case cases[] = {
      {"nothing", {}, {}},
      {"40,000 + 30,000 reaches the limit; 30,000 + 10,000 does not",
       {product(1, 40000), product(1, 30000), product(1, 10000)},
       {{0}, {1, 2}}},
      {"a product over the limit gets a chunk of its own",
       {product(1, 70000), product(1, 10)},
       {{0}, {1}}},
      {"65,535 in one chunk stays; the 65,536th vertex starts a new one",
       {product(1, 65535), product(1, 1), product(1, 65534), product(1, 1)},
       {{0}, {1, 2}, {3}}},
      {"levels in ascending order, indices ascending within a level",
       {product(3, 24), product(1, 24), product(3, 24), product(1, 24)},
       {{1, 3}, {0, 2}}},
      {"an empty level in between takes no chunk id",
       {product(1, 24), product(3, 24)},
       {{0}, {1}}},
      {"chunks without vertices or without indices are dropped",
       {product(1, 0, 0), product(2, 24, 0), product(3, 24, 36), product(4, 0, 36)},
       {{2}}},
      {"negative and large levels sort numerically",
       {product(7, 24), product(-2, 24), product(0, 24)},
       {{1}, {2}, {0}}},
  };
  for (const Case& c : cases) {
    const auto chunks = cut_chunks(c.products);
    EXPECT_EQ(members(chunks), c.chunks) << c.name;
  }
  // Each chunk carries its products' level.
  const auto chunks = cut_chunks({product(3, 24), product(1, 24)});
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].storey_level, 1);
  EXPECT_EQ(chunks[1].storey_level, 3);
}

TEST(MeshBounds, PassesOverNaNCoordinates) {
  geometry::ProductMesh mesh;
  EXPECT_FALSE(mesh_bounds(mesh));
  // The vertices are (1, NaN, 3), (-1, 5, NaN) and (2, 4, 0). NaN drops out per coordinate, not
  // per vertex: the first still gives z = 3, the second x = -1 and y = 5, all of them limits of
  // the box.
  mesh.positions = {1, kNaN, 3, -1, 5, kNaN, 2, 4, 0};
  const auto box = mesh_bounds(mesh);
  ASSERT_TRUE(box);
  EXPECT_EQ(*box, (BoundingBox{-1, 4, 0, 2, 5, 3}));
}

TEST(Manifest, EmptyPlan) {
  // The whole text is compared, so key order and number style count: box limits are integers,
  // whole georef doubles keep their .0, and an unset georef has x axis (1, 0) and scale 1.
  EXPECT_EQ(manifest_json(MeshPlan{}),
            "{\"manifest_version\":1,\"units\":\"mm\",\"determinism\":\"stable\","
            "\"model_bbox_mm\":[0,0,0,0,0,0],"
            "\"georef\":{\"has_map_conversion\":false,\"eastings\":0.0,\"northings\":0.0,"
            "\"orthogonal_height\":0.0,\"x_axis_abscissa\":1.0,\"x_axis_ordinate\":0.0,"
            "\"scale\":1.0,\"crs_name\":null,\"crs_vertical\":null,\"crs_description\":null},"
            "\"chunks\":[]}");
}

TEST(Manifest, ChunkBoxesRoundOutwardAndSaturate) {
  // Level 1 rounds minima down (-0.4 to -1) and maxima up (10.2 to 11, -6.5 to -6); its product
  // without a box adds only its estimate, 24 + 30 = 54. On level 2 NaN and infinity both become 0.
  // On level 3 1e30 is finite but beyond int64, so it stops at that type's limits. Level 4 has no
  // box and gets six zeros.
  MeshPlan plan = plan_of({
      product(1, 24, 36, BoundingBox{0.4, -0.4, -7, 10.2, 10, -6.5}, 24),
      product(1, 24, 36, std::nullopt, 30),
      product(2, 24, 36, BoundingBox{kNaN, 1, 2, kNaN, 3, kInf}, 7),
      product(3, 24, 36, BoundingBox{-1e30, 0, 0, 1e30, 0, 0}, 0),
      product(4, 24, 36, std::nullopt, 0),
  });
  // Entry i names level i + 1. Level 2 has an empty entry and level 4 lies past the end; both come
  // out as null.
  plan.storey_names = {std::string("Ground \"Floor\""), std::nullopt, std::string("Top")};
  const std::string json = manifest_json(plan);
  EXPECT_NE(json.find("\"model_bbox_mm\":[-9223372036854775808,-1,-7,"
                      "9223372036854775807,10,0]"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"chunks\":["
                      "{\"chunk_id\":0,\"storey_level\":1,\"storey_name\":\"Ground \\\"Floor\\\"\","
                      "\"bbox_mm\":[0,-1,-7,11,10,-6],\"element_count\":2,\"est_vertex_count\":54},"
                      "{\"chunk_id\":1,\"storey_level\":2,\"storey_name\":null,"
                      "\"bbox_mm\":[0,1,2,0,3,0],\"element_count\":1,\"est_vertex_count\":7},"
                      "{\"chunk_id\":2,\"storey_level\":3,\"storey_name\":\"Top\","
                      "\"bbox_mm\":[-9223372036854775808,0,0,9223372036854775807,0,0],"
                      "\"element_count\":1,\"est_vertex_count\":0},"
                      "{\"chunk_id\":3,\"storey_level\":4,\"storey_name\":null,"
                      "\"bbox_mm\":[0,0,0,0,0,0],\"element_count\":1,\"est_vertex_count\":0}]}"),
            std::string::npos)
      << json;
}

TEST(Manifest, GeorefDoublesInShortestForm) {
  MeshPlan plan;
  plan.georef.has_map_conversion = true;
  // This value must keep exactly these digits, 1e21 takes exponent form, and the NaN height
  // becomes null because JSON has no such number.
  plan.georef.eastings = 729013348.8297004;
  plan.georef.northings = 1e21;
  plan.georef.orthogonal_height = kNaN;
  plan.georef.scale = 0.5;
  plan.georef.crs_name = "EPSG:6677";
  plan.georef.crs_description = "line\nbreak";
  EXPECT_NE(manifest_json(plan).find(
                "\"georef\":{\"has_map_conversion\":true,\"eastings\":729013348.8297004,"
                "\"northings\":1e21,\"orthogonal_height\":null,\"x_axis_abscissa\":1.0,"
                "\"x_axis_ordinate\":0.0,\"scale\":0.5,\"crs_name\":\"EPSG:6677\","
                "\"crs_vertical\":null,\"crs_description\":\"line\\nbreak\"}"),
            std::string::npos);
}

TEST(Manifest, EstimatesSaturate) {
  // Both products share one chunk, so their estimates are added: UINT64_MAX + 5 would wrap round
  // to 4, but the sum stays at the maximum.
  const MeshPlan plan = plan_of({product(1, 24, 36, BoundingBox{}, UINT64_MAX),
                                 product(1, 24, 36, BoundingBox{}, 5)});
  EXPECT_NE(manifest_json(plan).find("\"est_vertex_count\":18446744073709551615"),
            std::string::npos);
}

TEST(PlanLogicalBytes, CountsCapacitiesWithNominalRecordSizes) {
  EXPECT_EQ(plan_logical_bytes(MeshPlan{}), 168u);

  // Five products on two levels; product, identity and chunk lists are
  // shrunk to fit, hash maps and opening lists count their growth capacity.
  MeshPlan plan = plan_of({product(1, 24), product(1, 24), product(2, 24), product(1, 24),
                           product(2, 24)});
  plan.storey_names = {std::string("L1"), std::nullopt, std::string("Level 3")};
  plan.opening_map[7] = {1, 2, 3, 4, 5};
  plan.opening_map[8] = {9};
  plan.georef.crs_name = "EPSG:6677";
  // Comes to 1025. In the opening map capacity exceeds size: two hosts count as three slots, and
  // lists of 5 and 1 as 8 and 4 ids of 8 bytes. Level 1 owns products 0, 1 and 3, level 2 owns 2
  // and 4, hence two chunks with five 4-byte indices.
  const uint64_t expected = 168                  // plan record
                            + 5 * 96             // product records
                            + 5 * 12 + 5 * 3     // identities "id0".."id4"
                            + 2 * 24 + 5 * 4     // chunk list, index lists of 3 and 2
                            + 3 * 20 + 2 + 7     // two named storeys
                            + 3 * 20 + (8 + 4) * 8  // two hosts, lists of 5 and 1
                            + 9;                 // crs name
  EXPECT_EQ(plan_logical_bytes(plan), expected);
}

}  // namespace
}  // namespace quarnix::interpret
