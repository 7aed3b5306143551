// A lean chunk is the full chunk without its identity table, which the
// session hands out once instead: on every sample and corpus file, the lean
// header plus the table is the full header again, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/engine.h"
#include "api/session_table.h"
#include "api/tests/model_files.h"

namespace quarnix::api {
namespace {

using testing::chunk_count;
using testing::model_files;
using testing::read_bytes;

TEST(LeanChunk, IsTheFullChunkWithTheTableReadOnce) {
  session_table() = SessionTable();
  const std::vector<std::string> files = model_files();
  ASSERT_FALSE(files.empty());
  size_t chunks_seen = 0;
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    auto handle = open_ifc(read_bytes(path));
    if (!handle) continue;  // refused inputs have no chunks
    auto table = mesh_guid_table(*handle);
    ASSERT_TRUE(table) << table.error();
    const size_t chunks = chunk_count(*mesh_manifest(*handle));
    for (uint32_t id = 0; id < chunks; ++id) {
      auto full = mesh_chunk(*handle, id);
      auto lean = mesh_chunk_lean(*handle, id);
      ASSERT_TRUE(full && lean);
      const std::string tail = "\"guid_table\":[]}";
      ASSERT_TRUE(lean->header.ends_with(tail)) << lean->header;
      const std::string head = lean->header.substr(0, lean->header.size() - 3);
      EXPECT_EQ(full->header, head + *table + "}") << "chunk " << id;
      EXPECT_EQ(full->blob, lean->blob) << "chunk " << id;
      ++chunks_seen;
    }
    const std::string stats = *mesh_session_stats(*handle);
    EXPECT_NE(stats.find("\"chunk_requests\":" + std::to_string(2 * chunks) + ","), std::string::npos) << stats;
    close_ifc(*handle);
  }
  EXPECT_GT(chunks_seen, 0u);
}

// A viewer asks for each chunk and then its colours; the colours then come
// from the build's notes instead of meshing the chunk again. They must be
// the colours a session that never built the chunk gives, and the
// statistics must not tell the two sessions apart.
TEST(LeanChunk, ColoursAfterAChunkEqualColoursWithoutOne) {
  session_table() = SessionTable();
  size_t chunks_seen = 0;
  for (const std::string& path : model_files()) {
    SCOPED_TRACE(path);
    const std::vector<uint8_t> bytes = read_bytes(path);
    auto viewer = open_ifc(bytes);
    auto plain = open_ifc(bytes);
    if (!viewer || !plain) continue;  // refused inputs have no chunks
    const size_t chunks = chunk_count(*mesh_manifest(*viewer));
    for (uint32_t id = 0; id < chunks; ++id) {
      ASSERT_TRUE(mesh_chunk_lean(*viewer, id));
      auto after = mesh_chunk_styles(*viewer, id);
      auto alone = mesh_chunk_styles(*plain, id);
      ASSERT_TRUE(after && alone);
      EXPECT_EQ(*after, *alone) << "chunk " << id;
      // The plain session catches up on requests; then only the handle differs.
      ASSERT_TRUE(mesh_chunk_lean(*plain, id));
      ++chunks_seen;
    }
    // Colours of an earlier chunk, asked again after a later one was built.
    if (chunks > 1) {
      EXPECT_EQ(*mesh_chunk_styles(*viewer, 0), *mesh_chunk_styles(*plain, 0));
    }
    EXPECT_EQ(*mesh_session_stats(*viewer), *mesh_session_stats(*plain));
    close_ifc(*viewer);
    close_ifc(*plain);
  }
  EXPECT_GT(chunks_seen, 0u);
}

TEST(LeanChunk, FailsAsTheFullChunkFails) {
  session_table() = SessionTable();
  const std::string empty =
      "ISO-10303-21;HEADER;FILE_DESCRIPTION((''),'2;1');FILE_NAME('','',(''),(''),'','','');"
      "FILE_SCHEMA(('IFC4'));ENDSEC;DATA;#1=IFCPROJECT('0YvctVUKr0kugbFTf53O9L',$,'p',$,$,$,$,$,$);"
      "ENDSEC;END-ISO-10303-21;";
  const uint32_t handle = *open_ifc({reinterpret_cast<const uint8_t*>(empty.data()), empty.size()});
  EXPECT_EQ(mesh_chunk_lean(handle, 0).error(), mesh_chunk(handle, 0).error());
  EXPECT_EQ(mesh_chunk_lean(handle, 0).error(), "{\"error\": \"handle 1 has no chunk 0\"}");
  EXPECT_EQ(*mesh_guid_table(handle), "[]");
  EXPECT_EQ(mesh_chunk_lean(7, 0).error(), "{\"error\": \"unknown or stale handle 7\"}");
  EXPECT_EQ(mesh_guid_table(7).error(), "{\"error\": \"unknown or stale handle 7\"}");
}

}  // namespace
}  // namespace quarnix::api
