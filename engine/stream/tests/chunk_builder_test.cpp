/*
 * Builds single chunks of small planned models and checks the reply, the failure texts and the
 * peak figure that comes back through a reference. open_model parses the bytes and plans the
 * meshes, build_chunk turns one planned chunk into a header and a blob, and decode_buffer reads
 * both back for the checks. Several failure cases edit a copy of the plan while the model stays as
 * it was, so build_chunk has to notice that its fresh meshes no longer agree with the plan.
 */
#include "stream/chunk_builder.h"

#include <gtest/gtest.h>

#include <limits>

#include "spf/parser.h"
#include "stream/tests/mesh_decoder.h"
#include "stream/tests/stream_fixtures.h"

namespace quarnix::stream {
namespace {

// What a session keeps: the model and its plan.
struct OpenModel {
  spf::SpfModel model;
  interpret::MeshPlan plan;
};

// Planning reads the parsed model, so both are moved out only once the plan exists. The checks are
// EXPECT ones because a fatal ASSERT works only in functions that return void.
OpenModel open_model(const std::vector<uint8_t>& bytes) {
  auto model = spf::parse(bytes);
  EXPECT_TRUE(model.ok()) << model.error();
  auto plan = interpret::plan_model(*model);
  EXPECT_TRUE(plan.ok()) << plan.error();
  return {std::move(*model), std::move(*plan)};
}

TEST(ChunkBuilder, ServesOneChunkWithTheWholeIdentityTable) {
  const OpenModel open = open_model(testing::ifc_bytes(testing::two_storey_model()));
  ASSERT_EQ(open.plan.chunks.size(), 2u);
  ASSERT_EQ(open.plan.guid_table.size(), 3u);

  uint64_t peak = 0;
  auto r = build_chunk(open.model, open.plan, 7, 0, peak);
  ASSERT_TRUE(r.ok()) << r.error();
  const auto d = testing::decode_buffer(r->header, r->blob);
  ASSERT_EQ(d.chunks.size(), 1u);
  const auto& c = d.header["chunks"][0];
  EXPECT_EQ(c["chunk_id"], 0);
  EXPECT_EQ(c["storey_level"], 1);
  EXPECT_EQ(c["vertices"]["byte_offset"], 0);
  const uint32_t vertices = c["vertices"]["count"];
  // A vertex takes 12 bytes and the vertices start at offset 0, so the indices begin right behind
  // them.
  EXPECT_EQ(c["indices"]["byte_offset"], 12 * vertices);
  // Two 0.2 x 3 x 3 m walls, the second moved by (5, -2.5) m.
  EXPECT_EQ(c["bbox_mm"], nlohmann::json::parse("[-100,-4000,0,5100,1500,3000]"));
  // The vertices run from product 0 to product 1, yet the reply carries all three table entries.
  EXPECT_EQ(d.guid_table, open.plan.guid_table);
  EXPECT_EQ(d.chunks[0].instance_indices.front(), 0u);
  EXPECT_EQ(d.chunks[0].instance_indices.back(), 1u);
  EXPECT_GT(peak, r->blob.size());

  // Nothing is cached: a repeat recomputes the same bytes and the same peak.
  const uint64_t first_peak = peak;
  auto again = build_chunk(open.model, open.plan, 7, 0, peak);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->header, r->header);
  EXPECT_EQ(again->blob, r->blob);
  EXPECT_EQ(peak, first_peak);

  auto slab = build_chunk(open.model, open.plan, 7, 1, peak);
  ASSERT_TRUE(slab.ok()) << slab.error();
  EXPECT_EQ(testing::decode_buffer(slab->header, slab->blob).chunks[0].storey_level, 2);
}

TEST(ChunkBuilder, FailuresNameTheirCauseAndLeaveThePeakAlone) {
  const OpenModel open = open_model(testing::ifc_bytes(testing::two_storey_model()));
  using Plan = interpret::MeshPlan;
  // tamper is a plain function pointer, to which the lambdas convert because they capture nothing.
  // The box case moves one coordinate by a single floating-point step, so it passes only if boxes
  // are compared exactly.
  struct Case {
    const char* what;
    void (*tamper)(Plan&);
    uint32_t chunk_id;
    const char* text;
  } cases[] = {
      {"chunk id equal to the count", [](Plan&) {}, 2, R"({"error": "handle 7 has no chunk 2"})"},
      {"largest chunk id", [](Plan&) {}, std::numeric_limits<uint32_t>::max(),
       R"({"error": "handle 7 has no chunk 4294967295"})"},
      {"chunk at the position carries another id", [](Plan& p) { p.chunks[0].chunk_id = 5; }, 0,
       R"({"error": "handle 7 has no chunk 0"})"},
      {"vertex count", [](Plan& p) { p.products[1].vertex_count += 1; }, 0,
       R"({"error": "planned product #110 changed during remesh"})"},
      {"index count", [](Plan& p) { p.products[1].index_count -= 3; }, 0,
       R"({"error": "planned product #110 changed during remesh"})"},
      {"box off by a hair",
       [](Plan& p) { (*p.products[1].bounding_box)[4] = std::nextafter((*p.products[1].bounding_box)[4], 1e9); },
       0, R"({"error": "planned product #110 changed during remesh"})"},
      {"box absent in the plan", [](Plan& p) { p.products[0].bounding_box.reset(); }, 0,
       R"({"error": "planned product #100 changed during remesh"})"},
      // The first failing product ends the request: #110 is never checked.
      {"product without a body",
       [](Plan& p) {
         p.products[0].instance_id = 130;
         // On its own this would report #110 as changed, so an error that names #130 shows that
         // the products are checked in order.
         p.products[1].vertex_count = 0;
       },
       0, R"({"error": "planned product #130 no longer meshes"})"},
      {"chunk without products", [](Plan& p) { p.chunks[1].instance_indices.clear(); }, 1,
       R"({"error": "chunk 1 became empty"})"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case keeps one edit from leaking into the next.
    Plan plan = open.plan;
    c.tamper(plan);
    uint64_t peak = 0;
    auto r = build_chunk(open.model, plan, 7, c.chunk_id, peak);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error(), c.text) << c.what;
    EXPECT_EQ(peak, 0u) << c.what;
  }
}

TEST(ChunkBuilder, ModelWithoutChunksHasNoValidChunkId) {
  const OpenModel open = open_model(
      testing::read_file(testing::sample_path("pass-blt003-IfcStair-aggregating-IfcStairFlight.ifc")));
  EXPECT_TRUE(open.plan.chunks.empty());
  uint64_t peak = 0;
  // With an empty chunk list even id 0 is out of range. Both calls share one peak, which must
  // still be 0 after the loop.
  for (uint32_t id : {0u, 1u}) {
    auto r = build_chunk(open.model, open.plan, 3, id, peak);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "{\"error\": \"handle 3 has no chunk " + std::to_string(id) + "\"}");
  }
  EXPECT_EQ(peak, 0u);
}

}  // namespace
}  // namespace quarnix::stream
