// The projection operations as the engine exports them: ids, envelopes and
// the session figures they move.
#include "api/projection_ops.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "api/engine.h"

namespace quarnix::api {
namespace {

const std::string kOptions = R"([1,1200,100,0,3000,5,"none",false,"centerline"])";

// The caller owns the returned handle and closes it with close_ifc. A failed open is recorded as a
// test failure and yields 0, since a fatal assertion cannot be used in a function that returns a
// value.
uint32_t open_tower() {
  std::ifstream in(std::string(QUARNIX_SOURCE_DIR) + "/fixtures/synthetic-tower-1024p-8s.ifc", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto handle = open_ifc(bytes);
  EXPECT_TRUE(handle.ok()) << handle.error();
  return handle.ok() ? *handle : 0;
}

std::string stat(uint32_t handle, const std::string& key) {
  const std::string stats = *mesh_session_stats(handle);
  // Skips the key, its two quotes and the colon: for live_projection_count that is 21 + 3
  // characters. The key must be present and its value a plain number, as the text is cut at the
  // next comma or brace.
  const size_t at = stats.find("\"" + key + "\":") + key.size() + 3;
  return stats.substr(at, stats.find_first_of(",}", at) - at);
}

TEST(ProjectionOps, IdsAdvanceEvenWhenARequestFails) {
  const uint32_t h = open_tower();
  EXPECT_NE(source_plan_projection_manifest(h, kOptions)->find("\"projectionId\":1,"), std::string::npos);
  EXPECT_NE(source_plan_projection_manifest(h, kOptions)->find("\"projectionId\":2,"), std::string::npos);
  // The tolerance of 0 is wrong too, but the version is judged first. The refused request still
  // uses up id 3, so the next projection gets 4, while the live count stays at 3.
  EXPECT_EQ(source_plan_projection_manifest(h, R"([2,1200,100,0,3000,0,"none",false,""])").error(),
            R"({"error": "mesh buffer encode error: unsupported projection version 2"})");
  EXPECT_NE(source_plan_projection_manifest(h, kOptions)->find("\"projectionId\":4,"), std::string::npos);
  EXPECT_EQ(stat(h, "live_projection_count"), "3");

  // Closing twice, closing an unknown id and closing through another handle must all change
  // nothing, so the count drops by just one.
  close_source_plan_projection(h, 2);
  close_source_plan_projection(h, 2);
  close_source_plan_projection(h, 99);
  close_source_plan_projection(h + 1, 1);
  EXPECT_EQ(stat(h, "live_projection_count"), "2");
  EXPECT_EQ(source_plan_projection_chunk(h, 2, 0).error(), R"({"error": "unknown or stale projection 2"})");
  // The tower has eight chunks, numbered 0 to 7. Failed draws leave the peak at 0.
  EXPECT_EQ(source_plan_projection_chunk(h, 1, 8).error(),
            R"({"error": "mesh buffer encode error: projection has no chunk 8"})");
  EXPECT_EQ(stat(h, "peak_projection_working_bytes"), "0");

  auto chunk = source_plan_projection_chunk(h, 4, 0);
  ASSERT_TRUE(chunk.ok()) << chunk.error();
  // The peak is the header plus the blob: 128 walls of 4 points at 8 bytes each make 4096.
  EXPECT_EQ(stat(h, "peak_projection_working_bytes"), std::to_string(chunk->header.size() + 4096));

  // Once the model is closed, the handle is checked before the projection id, so the error names
  // the handle even for projection 1, which was never closed.
  close_ifc(h);
  EXPECT_EQ(source_plan_projection_chunk(h, 1, 0).error(),
            "{\"error\": \"unknown or stale handle " + std::to_string(h) + "\"}");
  EXPECT_EQ(source_plan_projection_manifest(h, kOptions).error(),
            "{\"error\": \"unknown or stale handle " + std::to_string(h) + "\"}");
  close_source_plan_projection(h, 1);
}

}  // namespace
}  // namespace quarnix::api
