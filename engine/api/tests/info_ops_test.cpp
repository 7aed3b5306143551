// Element information and the spatial tree through the engine's operations:
// the failure envelopes, and indexes made only when first asked for.
#include <gtest/gtest.h>

#include <string>

#include "api/engine.h"
#include "api/session_table.h"

namespace quarnix::api {
namespace {

// These tests open a one-wall model held in memory and query it through the engine's handle-based
// calls, comparing error text exactly and index size before and after use. Each test starts from
// an empty session table, so its first open yields handle 1, which the expected messages spell
// out. The wall #10 is the model's one meshed product, reached as instance 0, and #11 places it in
// storey #2.
const char kOneWall[] =
    "ISO-10303-21;HEADER;FILE_DESCRIPTION((''),'2;1');FILE_NAME('','',(''),(''),'','','');"
    "FILE_SCHEMA(('IFC4'));ENDSEC;DATA;"
    "#1=IFCPROJECT('0000000000000000000001',$,'P',$,$,$,$,$,$);"
    "#2=IFCBUILDINGSTOREY('0000000000000000000002',$,'S',$,$,$,$,$,.ELEMENT.,0.);"
    "#3=IFCRELAGGREGATES('0000000000000000000003',$,$,$,#1,(#2));"
    "#100=IFCCARTESIANPOINT((0.,0.,0.));#101=IFCAXIS2PLACEMENT3D(#100,$,$);"
    "#102=IFCLOCALPLACEMENT($,#101);#103=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,0.2,3.0);"
    "#104=IFCDIRECTION((0.,0.,1.));#105=IFCEXTRUDEDAREASOLID(#103,#101,#104,3.0);"
    "#106=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#105));"
    "#107=IFCPRODUCTDEFINITIONSHAPE($,$,(#106));"
    "#10=IFCWALL('0000000000000000000010',$,'W',$,$,#102,#107,$,$);"
    "#11=IFCRELCONTAINEDINSPATIALSTRUCTURE('0000000000000000000011',$,$,$,(#10),#2);"
    "ENDSEC;END-ISO-10303-21;";

class InfoOps : public ::testing::Test {
 protected:
  void SetUp() override { session_table() = SessionTable(); }
  uint32_t open() {
    // The array's size includes the terminating NUL, so one is subtracted to pass just the model
    // text.
    auto handle = open_ifc({reinterpret_cast<const uint8_t*>(kOneWall), sizeof kOneWall - 1});
    EXPECT_TRUE(handle.ok()) << handle.error();
    return *handle;
  }
};

TEST_F(InfoOps, FailuresAreEnvelopes) {
  const uint32_t handle = open();
  // The second argument is an instance index, not an express id: #1 exists in the file, yet index
  // 1 is past the single instance 0.
  EXPECT_EQ(element_info(handle, 1).error(), R"({"error": "handle 1 has no instance 1"})");
  EXPECT_EQ(element_info(handle, 4294967295u).error(), R"({"error": "handle 1 has no instance 4294967295"})");
  // Instance 0 would be valid under handle 1, so the unknown handle alone causes this failure.
  EXPECT_EQ(element_info(7, 0).error(), R"({"error": "unknown or stale handle 7"})");
  EXPECT_EQ(spatial_tree(7).error(), R"({"error": "unknown or stale handle 7"})");
}

TEST_F(InfoOps, IndexesAreMadeOnFirstRequestAndLeaveOtherOutputsAlone) {
  const uint32_t handle = open();
  // Taken before any index exists, so the last comparison would reveal index building leaking into
  // the statistics.
  const std::string stats = *mesh_session_stats(handle);
  EXPECT_EQ(relation_index_bytes(handle), 0u);
  ASSERT_TRUE(spatial_tree(handle).ok());
  const uint64_t bytes = relation_index_bytes(handle);
  EXPECT_GT(bytes, 0u);
  auto info = element_info(handle, 0);
  ASSERT_TRUE(info.ok()) << info.error();
  // The storey is found through the containment relation #11, which links wall #10 to #2.
  EXPECT_NE(info->find(R"("storey":{"express_id":2,"class":"IfcBuildingStorey","name":"S"})"), std::string::npos);
  EXPECT_EQ(relation_index_bytes(handle), bytes);  // built once
  EXPECT_EQ(*mesh_session_stats(handle), stats);
}

}  // namespace
}  // namespace quarnix::api
