/*
 * Exercises mesh_buffer_from_ifc, which turns IFC bytes and an options text into a header and a
 * blob, and the lenient reading of those options. Small models built in memory cover options and
 * failures. Files from disk cover layout and content: there the result is compared with chunks
 * from build_chunk and, once decoded, with the meshes the plan retained. Each test prepares its
 * own input, so their order does not matter.
 */
#include "stream/one_shot_buffer.h"

#include <gtest/gtest.h>

#include "spf/parser.h"
#include "stream/tests/mesh_decoder.h"
#include "stream/tests/stream_fixtures.h"

namespace quarnix::stream {
namespace {

using nlohmann::json;

// A bucket comes from a string under the top-level "bucket" key, or from the first element of a
// top-level array if that is a string. Nested keys, other value types and text after the closing
// brace all give none. The last row opens 100000 arrays, which would exhaust the stack of a reader
// that recursed once per level without a limit.
TEST(MeshOptions, ReadLenientlyAndNeverFail) {
  const std::optional<std::string> none;
  struct Case {
    std::string text;
    std::optional<std::string> bucket;
  } cases[] = {
      {"", none},
      {" \t\r\n", none},
      {"not json", none},
      {"[]", none},
      {"{}", none},
      {R"({"bucket": 5})", none},
      {R"({"bucket": null})", none},
      {R"({"bucket": {"a": 1}})", none},
      {R"({"bucket": "a"})", "a"},
      {R"({"other": [1, {"bucket": "x"}], "bucket": "b"})", "b"},
      {R"({"inner": {"bucket": "x"}})", none},
      {R"(["c", "d"])", "c"},
      {R"([["c"], "d"])", none},
      {R"("plain")", none},
      {R"({"bucket": "a"} trailing)", none},
      {R"({"bucket": "a")", none},
      // Unicode white space (no-break space, ideographic space) is trimmed.
      {"\xC2\xA0{\"bucket\": \"e\"}\xE3\x80\x80\n", "e"},
      {std::string(100000, '[') , none},
  };
  for (const Case& c : cases) {
    // The message is cut to 40 characters because one case is 100000 characters long.
    EXPECT_EQ(read_mesh_options(c.text).bucket, c.bucket) << c.text.substr(0, 40);
  }
}

// The span borrows the vector's storage, so the vector must outlive every use of it; callers here
// keep it in a named local.
std::span<const uint8_t> span_of(const std::vector<uint8_t>& v) { return {v.data(), v.size()}; }

// The result for empty options is the reference, and each other text, malformed or valid, must
// give the same header and blob.
TEST(OneShotBuffer, OptionsNeverChangeTheResult) {
  const std::vector<uint8_t> bytes = testing::ifc_bytes(testing::two_storey_model());
  auto reference = mesh_buffer_from_ifc(span_of(bytes), "");
  ASSERT_TRUE(reference.ok()) << reference.error();
  for (const char* options : {" ", "not json", "[]", R"({"bucket": 5})", R"({"bucket": "a"})"}) {
    auto r = mesh_buffer_from_ifc(span_of(bytes), options);
    ASSERT_TRUE(r.ok()) << options;
    EXPECT_EQ(r->header, reference->header) << options;
    EXPECT_EQ(r->blob, reference->blob) << options;
  }
  const json header = json::parse(reference->header);
  // Also keeps the loop below from passing on an empty array. As every header equals the
  // reference, the null bucket holds even for the options that name bucket "a".
  ASSERT_EQ(header["chunks"].size(), 2u);
  for (const auto& c : header["chunks"]) EXPECT_TRUE(c["bucket"].is_null());
}

// Three inputs fail for different reasons: no bytes, a file that stops inside its header, and a
// complete file whose placements #10 and #11 each name the other as parent, so no world position
// can be resolved.
TEST(OneShotBuffer, UnreadableOrUnplannableBytesFailWithTheParsePrefix) {
  auto empty = mesh_buffer_from_ifc({}, "");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(),
            R"({"error": "mesh buffer parse error: expected keyword 'ISO-10303-21' at token index 0"})");

  const std::string truncated = "ISO-10303-21;\nHEADER;\n";
  auto bad = mesh_buffer_from_ifc(
      std::span(reinterpret_cast<const uint8_t*>(truncated.data()), truncated.size()), "");
  ASSERT_FALSE(bad.ok());
  // With start position 0, rfind can match only at index 0, which makes this a prefix test. The
  // rest of the message stays free to change.
  EXPECT_EQ(bad.error().rfind(R"({"error": "mesh buffer parse error: )", 0), 0u) << bad.error();

  const std::vector<uint8_t> cyclic = testing::ifc_bytes(
      "#5=IFCAXIS2PLACEMENT3D(#4,$,$);\n#4=IFCCARTESIANPOINT((0.,0.,0.));\n"
      "#10=IFCLOCALPLACEMENT(#11,#5);\n#11=IFCLOCALPLACEMENT(#10,#5);");
  auto cycle = mesh_buffer_from_ifc(span_of(cyclic), "");
  ASSERT_FALSE(cycle.ok());
  EXPECT_EQ(cycle.error().rfind(
                R"({"error": "mesh buffer parse error: invalid local placement graph: )", 0),
            0u)
      << cycle.error();
  // The message is embedded in a JSON string, so the whole envelope must still parse.
  EXPECT_TRUE(json::accept(cycle.error()));
}

// Every real file: each chunk the session path serves is byte for byte that
// chunk's slice of the one-shot buffer, the two headers agree but for the
// offsets, the slices lie back to back, and the decoded geometry is within
// one quantisation step of the meshes the plan made.
TEST(OneShotBuffer, EqualsTheSessionPathOnEveryRealFile) {
  for (const std::string& path : testing::real_files()) {
    SCOPED_TRACE(path);
    const std::vector<uint8_t> bytes = testing::read_file(path);
    ASSERT_FALSE(bytes.empty());

    auto whole = mesh_buffer_from_ifc(span_of(bytes), "");
    ASSERT_TRUE(whole.ok()) << whole.error();
    const auto decoded = testing::decode_buffer(whole->header, whole->blob);
    const json& whole_chunks = decoded.header["chunks"];

    // A second parse and plan, apart from the one-shot call, feed the session side. Meshes are
    // retained because the position check below reads them.
    auto model = spf::parse(bytes);
    ASSERT_TRUE(model.ok());
    auto plan = interpret::plan_model(*model, /*retain_meshes=*/true);
    ASSERT_TRUE(plan.ok());
    ASSERT_EQ(whole_chunks.size(), plan->chunks.size());
    EXPECT_EQ(decoded.guid_table, plan->guid_table);

    uint64_t peak = 0;
    uint64_t expected_offset = 0;
    for (size_t k = 0; k < plan->chunks.size(); ++k) {
      SCOPED_TRACE("chunk " + std::to_string(k));
      auto served = build_chunk(*model, *plan, 1, static_cast<uint32_t>(k), peak);
      ASSERT_TRUE(served.ok()) << served.error();
      const json single = json::parse(served->header);
      ASSERT_EQ(single["chunks"].size(), 1u);
      EXPECT_EQ(single["guid_table"], decoded.header["guid_table"]);

      // A copy, since its offsets are rewritten before the comparison while decoded.header must
      // stay as it was.
      json c = whole_chunks[k];
      const uint64_t base = c["vertices"]["byte_offset"];
      EXPECT_EQ(base, expected_offset);
      // A chunk's indices follow its vertices, so the end of the indices is the end of the chunk.
      // An index offset of 340 with 36 u16 indices ends at 340 + 72 = 412.
      const uint64_t end = static_cast<uint64_t>(c["indices"]["byte_offset"]) +
                           static_cast<uint64_t>(c["indices"]["count"]) *
                               (c["indices"]["index_type"] == "u32" ? 4 : 2);
      // Has to stop the test on failure: the iterators below are formed from base and end, and
      // would otherwise point outside the blob.
      ASSERT_LE(end, whole->blob.size());
      EXPECT_TRUE(std::equal(served->blob.begin(), served->blob.end(), whole->blob.begin() + base,
                             whole->blob.begin() + end) &&
                  served->blob.size() == end - base);
      // A served chunk has a blob of its own that starts at 0. Moving the offsets down by base
      // makes the entries comparable whole: base 1000 and index offset 1096 become 0 and 96.
      c["vertices"]["byte_offset"] = 0;
      c["indices"]["byte_offset"] = static_cast<uint64_t>(c["indices"]["byte_offset"]) - base;
      EXPECT_EQ(single["chunks"][0], c);
      expected_offset = end;

      // Decoded positions against the plan's own meshes, in chunk order.
      const testing::DecodedChunk& d = decoded.chunks[k];
      // Runs on across instances, because a chunk's vertices are the meshes of its
      // instance_indices laid end to end. The comparison after the loop finds decoded vertices
      // that no mesh accounts for.
      size_t v = 0;
      for (uint32_t index : plan->chunks[k].instance_indices) {
        const geometry::ProductMesh& m = plan->retained_meshes[index].mesh;
        ASSERT_EQ(plan->retained_meshes[index].instance_index, index);
        for (size_t i = 0; i < m.vertex_count(); ++i, ++v) {
          ASSERT_EQ(d.instance_indices[v], index);
          for (int a = 0; a < 3; ++a) {
            const double p = m.positions[i * 3 + a];
            // NaN and infinity have no quantised counterpart, so only that component is skipped; v
            // still advances with the vertex.
            if (!std::isfinite(p)) continue;
            // Half a step of rounding, plus under 1 mm where the floored
            // origin pushes the far end of a full-range chunk into the clamp.
            ASSERT_NEAR(d.positions[v][a], p, d.scale / 2.0 + 1.0);
          }
        }
      }
      EXPECT_EQ(v, d.positions.size());
    }
    // No bytes may trail the last chunk. For a plan without chunks both sides are 0.
    EXPECT_EQ(expected_offset, whole->blob.size());
    // Every build_chunk call gets the same peak, so one built chunk is enough to raise it; without
    // chunks it rightly stays 0.
    if (!plan->chunks.empty()) {
      EXPECT_GT(peak, 0u);
    }

    // Equal bytes, equal output.
    auto again = mesh_buffer_from_ifc(span_of(bytes), R"({"bucket":"x"})");
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->header, whole->header);
    EXPECT_EQ(again->blob, whole->blob);
  }
}

TEST(OneShotBuffer, OfficeChunksLieBackToBackWithSixteenBitIndices) {
  const std::vector<uint8_t> bytes =
      testing::read_file(testing::fixture_path("synthetic-office-10018p-16s.ifc"));
  auto r = mesh_buffer_from_ifc(span_of(bytes), "");
  ASSERT_TRUE(r.ok()) << r.error();
  const json header = json::parse(r->header);
  ASSERT_EQ(header["chunks"].size(), 16u);
  uint64_t offset = 0;
  for (const auto& c : header["chunks"]) {
    EXPECT_EQ(c["quant_scale_mm"], 1);
    EXPECT_EQ(c["indices"]["index_type"], "u16");
    const uint64_t vertices = c["vertices"]["count"], indices = c["indices"]["count"];
    EXPECT_EQ(c["vertices"]["byte_offset"], offset);
    EXPECT_EQ(c["indices"]["byte_offset"], offset + 12 * vertices);
    // Twelve bytes per vertex, then two per index: 100 vertices and 150 indices move the offset on
    // by 1200 + 300 = 1500.
    offset += 12 * vertices + 2 * indices;
  }
  EXPECT_EQ(offset, r->blob.size());
  EXPECT_EQ(header["guid_table"].size(), 10018u);
}

// A model with nothing to draw is a success with an empty blob, not an error, and its header is
// still complete JSON.
TEST(OneShotBuffer, ModelWithoutGeometryGivesAnEmptyBuffer) {
  const std::vector<uint8_t> bytes =
      testing::read_file(testing::sample_path("pass-blt003-IfcStair-aggregating-IfcStairFlight.ifc"));
  auto r = mesh_buffer_from_ifc(span_of(bytes), "");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->blob.empty());
  const json header = json::parse(r->header);
  // The const header cannot gain keys through operator[], so both keys have to be present already.
  EXPECT_TRUE(header["chunks"].empty());
  EXPECT_TRUE(header["guid_table"].empty());
}

}  // namespace
}  // namespace quarnix::stream
