/*
 * Checks the session operations through their public functions: how handles are numbered, the
 * exact text of failures, and the statistics before and after other calls. Small IFC files are
 * written inline as strings, and the session table is reached directly where a test must set the
 * handle counter or look inside a session. Expected handles are literal numbers, so they depend on
 * the fixture emptying the table first.
 */
#include "api/engine.h"

#include <gtest/gtest.h>

#include <string>

#include "api/session_table.h"

namespace quarnix::api {
namespace {

// A project and no products, so it opens successfully with nothing to mesh.
const char kEmptyModel[] =
    "ISO-10303-21;HEADER;FILE_DESCRIPTION((''),'2;1');FILE_NAME('','',(''),(''),'','','');"
    "FILE_SCHEMA(('IFC4'));ENDSEC;DATA;#1=IFCPROJECT('0YvctVUKr0kugbFTf53O9L',$,'p',$,$,$,$,$,$);"
    "ENDSEC;END-ISO-10303-21;";

Result<uint32_t> open_text(std::string_view text) {
  // The span only borrows the characters, so text must outlive the call.
  return open_ifc({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

// Every test starts from a fresh table; handle numbering is per engine instance.
class Engine : public ::testing::Test {
 protected:
  // Assigning a new table destroys the sessions left by the previous test and puts the counter
  // back to 0, so the first handle is 1 again.
  void SetUp() override { session_table() = SessionTable(); }
};

// Closing handle 1 twice, or 999 which was never issued, must do nothing. The next open gives 3
// although 1 is free by then.
TEST_F(Engine, HandlesGrowAndAreNotReused) {
  EXPECT_EQ(*open_text(kEmptyModel), 1u);
  EXPECT_EQ(*open_text(kEmptyModel), 2u);
  close_ifc(1);
  close_ifc(1);
  close_ifc(999);
  EXPECT_EQ(*open_text(kEmptyModel), 3u);
}

TEST_F(Engine, HandleCounterWrapsAndSkipsZeroAndLiveHandles) {
  ASSERT_EQ(*open_text(kEmptyModel), 1u);
  // Puts the counter two steps before the wrap, which would otherwise take billions of opens to
  // reach.
  session_table().set_last_handle(4294967294u);
  EXPECT_EQ(*open_text(kEmptyModel), 4294967295u);
  EXPECT_EQ(*open_text(kEmptyModel), 2u);  // 0 is never issued, 1 is live
}

TEST_F(Engine, FailedOpenLeavesTableAndCounterUnchanged) {
  auto bad = open_text("");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(),
            "{\"error\": \"mesh buffer parse error: expected keyword 'ISO-10303-21' at token index 0\"}");
  // The failed open returned before the insert, so the first successful one still gets handle 1.
  EXPECT_EQ(*open_text(kEmptyModel), 1u);
}

TEST_F(Engine, EnvelopesEscapeTheMessage) {
  // The stray quote is at byte 20: 13 bytes of "ISO-10303-21;" and 7 of "HEADER;" come before it.
  // The message contains the quote, so it must appear escaped in the envelope.
  auto bad = open_text("ISO-10303-21;HEADER;\"");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(),
            "{\"error\": \"mesh buffer parse error: unexpected character '\\\"' at byte 20\"}");
  // 0xC3 starts a two-byte UTF-8 sequence, and the input ends before the second byte.
  const std::string invalid = "ISO-10303-21;\xC3";
  EXPECT_EQ(open_text(invalid).error(),
            "{\"error\": \"mesh buffer parse error: input is not valid UTF-8\"}");
}

TEST_F(Engine, UnknownHandles) {
  // 0 is never issued, and 1 would be the first handle but nothing has been opened.
  for (uint32_t handle : {0u, 1u, 77u}) {
    const std::string expected = "{\"error\": \"unknown or stale handle " + std::to_string(handle) + "\"}";
    EXPECT_EQ(mesh_session_stats(handle).error(), expected);
    EXPECT_EQ(mesh_manifest(handle).error(), expected);
  }
}

TEST_F(Engine, StatsCountLiveSessions) {
  const uint32_t a = *open_text(kEmptyModel);
  const uint32_t b = *open_text(kEmptyModel);
  auto stats = mesh_session_stats(a);
  ASSERT_TRUE(stats);
  // rfind with position 0 can only match at the start, so a result of 0 means the text begins with
  // this prefix. The prefix stops before the byte count, which depends on the model.
  EXPECT_EQ(stats->rfind("{\"live_session_count\":2,\"live_model_count\":2,\"live_projection_count\":0,"
                         "\"retained_product_mesh_count\":0,\"model_logical_bytes\":",
                         0),
            0u)
      << *stats;
  EXPECT_NE(stats->find("\"retained_mesh_bytes\":0,"), std::string::npos);
  EXPECT_NE(stats->find("\"mesh_cache_budget_bytes\":0,\"chunk_requests\":0,"
                        "\"peak_chunk_working_bytes\":0,\"peak_projection_working_bytes\":0,"
                        "\"products_over_budget\":0,\"products_over_depth\":0,\"mesh_cache_product_count\":0,"
                        "\"mesh_cache_bytes\":0,\"mesh_cache_reuse_count\":0,\"input_cut_short\":false,"
                        "\"products_over_file_budget\":0,\"products_left_out\":0,\"products_simplified\":0}"),
            std::string::npos);
  close_ifc(b);
  EXPECT_EQ(mesh_session_stats(a)->rfind("{\"live_session_count\":1,\"live_model_count\":1,", 0), 0u);
  EXPECT_EQ(mesh_linear_memory_bytes(), 0u);
}

TEST_F(Engine, ModelLogicalBytesFollowTheNominalRecordSizes) {
  // Header: one description string (list of 1 -> capacity 4), level "2;1",
  // schema list of one. One entity with 9 parameters, one String of 22 bytes
  // and one of 1. One type in the index with one id.
  const uint32_t handle = *open_text(
      "ISO-10303-21;HEADER;FILE_DESCRIPTION(('d'),'2;1');FILE_NAME($,$,(),(),$,$,$);"
      "FILE_SCHEMA(('IFC4'));ENDSEC;DATA;#1=IFCPROJECT('0YvctVUKr0kugbFTf53O9L',$,'p',$,$,$,$,$,$);"
      "ENDSEC;END-ISO-10303-21;");
  // The parts come to 288 for the header, 297 for the store and 90 for the index, so the
  // statistics must report 675.
  const uint64_t header = 184 + (4 * 12 + 1) + 3 + (4 * 12 + 4);
  const uint64_t store = 3 * 40 + 10 /* IFCPROJECT */ + 9 * 16 + 22 + 1;
  const uint64_t index = 3 * 24 + 10 + 8;
  const std::string stats = *mesh_session_stats(handle);
  // The comma in the search text closes the number, so a longer one such as 6751 does not match.
  EXPECT_NE(stats.find("\"model_logical_bytes\":" + std::to_string(header + store + index) + ","),
            std::string::npos)
      << stats;
}

// Colours are served per chunk like the chunk itself, build their indexes
// on first use only, and leave the session's chunk figures alone.
TEST_F(Engine, ChunkStylesLeaveTheStatisticsAsTheyWere) {
  const std::string model =
      "ISO-10303-21;HEADER;FILE_DESCRIPTION((''),'2;1');FILE_NAME('','',(''),(''),'','','');"
      "FILE_SCHEMA(('IFC4'));ENDSEC;DATA;"
      "#1=IFCCARTESIANPOINT((0.,0.,0.));#2=IFCAXIS2PLACEMENT3D(#1,$,$);"
      "#3=IFCLOCALPLACEMENT($,#2);#4=IFCDIRECTION((0.,0.,1.));"
      "#5=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,1.,1.);#6=IFCEXTRUDEDAREASOLID(#5,#2,#4,1.);"
      "#7=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#6));"
      "#8=IFCPRODUCTDEFINITIONSHAPE($,$,(#7));"
      "#9=IFCBEAM('0YvctVUKr0kugbFTf53O9L',$,$,$,$,#3,#8,$,$);"
      "ENDSEC;END-ISO-10303-21;";
  auto handle = open_text(model);
  ASSERT_TRUE(handle.ok()) << handle.error();
  EXPECT_EQ(session_table().find(*handle)->styles, nullptr);
  // Compared again after the colour request, which must not count as a chunk request or move the
  // peak figures.
  const std::string before = *mesh_session_stats(*handle);
  auto styles = mesh_chunk_styles(*handle, 0);
  ASSERT_TRUE(styles.ok()) << styles.error();
  // The 1 by 1 profile extruded by 1 is a box: 12 triangles with 3 corners each make the run of
  // 36, all in palette entry 0. The model has no style entities, so this colour does not come from
  // the file.
  EXPECT_EQ(*styles, "{\"chunk_id\":0,\"palette\":[[140,152,170,255]],\"runs\":[[0,36,0]],\"double_sided\":[]}");
  EXPECT_NE(session_table().find(*handle)->styles, nullptr);
  EXPECT_EQ(*mesh_session_stats(*handle), before);
  // The single beam fills chunk 0 and no other, so id 1 is already past the end.
  EXPECT_EQ(mesh_chunk_styles(*handle, 1).error(), "{\"error\": \"handle 1 has no chunk 1\"}");
  EXPECT_EQ(mesh_chunk_styles(9, 0).error(), "{\"error\": \"unknown or stale handle 9\"}");
}

}  // namespace
}  // namespace quarnix::api
