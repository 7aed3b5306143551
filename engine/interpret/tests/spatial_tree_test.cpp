// The spatial tree: structure, parts under their whole, storey chunks,
// elements contained nowhere, and relationship loops that must end.
#include <gtest/gtest.h>

#include <string>

#include "interpret/spatial_tree.h"
#include "info_fixture.h"

namespace quarnix::interpret {
namespace {

using testing::kBody;
using testing::kBuilding;
using testing::parse_schema;

// Runs the whole chain on data read as IFC4: parse, plan, relation index, JSON. The result has no
// spacing and a fixed key order, which lets the tests compare complete trees or search for exact
// fragments.
std::string tree_of(const std::string& data) {
  const spf::SpfModel model = parse_schema("IFC4", data);
  auto plan = plan_model(model);
  EXPECT_TRUE(plan.ok()) << plan.error();
  return spatial_tree_json(model, *plan, RelationIndex::build(model));
}

// The search resumes one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
size_t count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// Comparing the whole string also pins which keys appear. A site, building, storey or room that
// draws nothing has no instance_index key, while the stair, an element that draws nothing, has it
// as null. The drawn products are numbered 0 to 3 in order of express id (20, 23, 26, 27), so the
// chair takes 2 although it is listed last.
TEST(SpatialTree, BuildingWithRoomStairAndLooseChair) {
  // The flight is contained in the storey too, but is listed under its
  // stair only; the stair itself draws nothing; the chair is contained
  // nowhere.
  EXPECT_EQ(tree_of(std::string(kBody) + kBuilding),
            R"({"root":{"express_id":1,"class":"IfcProject","name":"Project","children":[)"
            R"({"express_id":11,"class":"IfcSite","name":"Site","children":[)"
            R"({"express_id":12,"class":"IfcBuilding","name":"Building","children":[)"
            R"({"express_id":13,"class":"IfcBuildingStorey","name":"Level 1","chunks":[0],"children":[)"
            R"({"express_id":14,"class":"IfcSpace","name":"Room 1","children":[)"
            R"({"express_id":20,"class":"IfcWall","name":"Wall A","instance_index":0,"children":[]}]},)"
            R"({"express_id":22,"class":"IfcStair","name":"Stair","instance_index":null,"children":[)"
            R"({"express_id":23,"class":"IfcStairFlight","name":"Flight 1","instance_index":1,"children":[]}]},)"
            R"({"express_id":27,"class":"IfcDoor","name":"Door","instance_index":3,"children":[]}]}]}]}]},)"
            R"("uncontained":[{"express_id":26,"class":"IfcFurniture","name":"Chair","instance_index":2,"children":[]}]})");
}

TEST(SpatialTree, StoreysListTheirOwnChunks) {
  // The upper storey comes first both in the data and in the aggregate's list. Numbering by file
  // order would give it chunk 0, so only sorting by the elevations 3000 and 0 yields the expected
  // numbers.
  const std::string data =
      std::string(kBody) +
      "#1=IFCPROJECT('0000000000000000000001',$,$,$,$,$,$,$,$);\n"
      "#2=IFCBUILDINGSTOREY('0000000000000000000002',$,'Upper',$,$,$,$,$,.ELEMENT.,3000.);\n"
      "#3=IFCBUILDINGSTOREY('0000000000000000000003',$,'Lower',$,$,$,$,$,.ELEMENT.,0.);\n"
      "#4=IFCRELAGGREGATES('0000000000000000000004',$,$,$,#1,(#2,#3));\n"
      "#10=IFCWALL('0000000000000000000010',$,'Up',$,$,#102,#107,$,$);\n"
      "#11=IFCWALL('0000000000000000000011',$,'Down',$,$,#102,#107,$,$);\n"
      "#12=IFCRELCONTAINEDINSPATIALSTRUCTURE('0000000000000000000012',$,$,$,(#10),#2);\n"
      "#13=IFCRELCONTAINEDINSPATIALSTRUCTURE('0000000000000000000013',$,$,$,(#11),#3);\n";
  const std::string tree = tree_of(data);
  // Chunks go up by elevation: the lower storey's chunk is 0.
  EXPECT_NE(tree.find(R"("name":"Upper","chunks":[1])"), std::string::npos) << tree;
  EXPECT_NE(tree.find(R"("name":"Lower","chunks":[0])"), std::string::npos) << tree;
  // The project's name is $, which must come out as JSON null and not as an empty string.
  EXPECT_NE(tree.find(R"("class":"IfcProject","name":null)"), std::string::npos) << tree;
}

TEST(SpatialTree, LoopsEndAndEveryInstanceAppearsOnce) {
  // There are two kinds of loop here: #4 makes the storey a part of itself and the project a part
  // of the storey, and #12 with #13 makes each wall a part of the other. Both walls are contained
  // in the storey as well, so each can be reached by more than one path.
  const std::string data =
      std::string(kBody) +
      "#1=IFCPROJECT('0000000000000000000001',$,'P',$,$,$,$,$,$);\n"
      "#2=IFCBUILDINGSTOREY('0000000000000000000002',$,'S',$,$,$,$,$,.ELEMENT.,0.);\n"
      "#3=IFCRELAGGREGATES('0000000000000000000003',$,$,$,#1,(#2));\n"
      "#4=IFCRELAGGREGATES('0000000000000000000004',$,$,$,#2,(#2,#1));\n"
      "#10=IFCWALL('0000000000000000000010',$,'A',$,$,#102,#107,$,$);\n"
      "#11=IFCWALL('0000000000000000000011',$,'B',$,$,#102,#107,$,$);\n"
      "#12=IFCRELAGGREGATES('0000000000000000000012',$,$,$,#10,(#11));\n"
      "#13=IFCRELAGGREGATES('0000000000000000000013',$,$,$,#11,(#10));\n"
      "#14=IFCRELCONTAINEDINSPATIALSTRUCTURE('0000000000000000000014',$,$,$,(#10,#11),#2);\n";
  const std::string tree = tree_of(data);
  // The comma closing each needle keeps id 1 from matching 10 or 11. A count of exactly one
  // catches a wall dropped because it is a part of something, as well as one listed twice.
  for (const char* id : {"\"express_id\":1,", "\"express_id\":2,", "\"express_id\":10,", "\"express_id\":11,"})
    EXPECT_EQ(count(tree, id), 1u) << id << " in " << tree;
}

// No relation ties the zone to the project, yet it is listed under the root and brings in the
// space assigned to it. The space has no shape, so the uncontained list stays empty.
TEST(SpatialTree, ZonesHoldSpacesNoStoreyPlaced) {
  const std::string data =
      std::string(kBody) +
      "#1=IFCPROJECT('0000000000000000000001',$,'P',$,$,$,$,$,$);\n"
      "#2=IFCSPACE('0000000000000000000002',$,'Loose room',$,$,$,$,$,.ELEMENT.,$,$);\n"
      "#3=IFCZONE('0000000000000000000003',$,'Fire zone',$,$,$);\n"
      "#4=IFCRELASSIGNSTOGROUP('0000000000000000000004',$,$,$,(#2),$,#3);\n";
  EXPECT_EQ(tree_of(data),
            R"({"root":{"express_id":1,"class":"IfcProject","name":"P","children":[)"
            R"({"express_id":3,"class":"IfcZone","name":"Fire zone","children":[)"
            R"({"express_id":2,"class":"IfcSpace","name":"Loose room","children":[]}]}]},"uncontained":[]})");
}

// Without a project there is no root to hang anything on, but the drawn wall must still be listed
// with its instance_index.
TEST(SpatialTree, NoProjectLeavesEverythingUncontained) {
  const std::string tree =
      tree_of(std::string(kBody) + "#10=IFCWALL('0000000000000000000010',$,'A',$,$,#102,#107,$,$);\n");
  EXPECT_EQ(tree, R"({"root":null,"uncontained":[{"express_id":10,"class":"IfcWall","name":"A","instance_index":0,"children":[]}]})");
}

}  // namespace
}  // namespace quarnix::interpret
