// The planning pass over whole models: product selection, identities,
// storey grouping, the manifest, and the placement check that fails an open.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "interpret/identity.h"
#include "interpret/plan.h"
#include "model_text.h"
#include "spf/parser.h"

namespace quarnix::interpret {
namespace {

using testing::parse_data;

// Shared geometry: a 0.2 x 3.0 rectangle profile centred on the origin,
// extruded 3.0 along +Z, drawn as "Body". #100.. ids are reserved for it.
const char* kWallBody =
    "#100=IFCCARTESIANPOINT((0.,0.,0.));\n"
    "#101=IFCAXIS2PLACEMENT3D(#100,$,$);\n"
    "#102=IFCLOCALPLACEMENT($,#101);\n"
    "#103=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,0.2,3.0);\n"
    "#104=IFCDIRECTION((0.,0.,1.));\n"
    "#105=IFCEXTRUDEDAREASOLID(#103,#101,#104,3.0);\n"
    "#106=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#105));\n"
    "#107=IFCPRODUCTDEFINITIONSHAPE($,$,(#106));\n";

// A wall using the shared body; a GlobalId of "$" is written unquoted.
std::string wall(uint64_t id, const std::string& global_id, const std::string& shape = "#107",
                 const std::string& placement = "#102") {
  // The defaults point into kWallBody, so that text must be part of the same model. Passing "$" as
  // the shape makes a wall without a body.
  std::string line = "#";
  line += std::to_string(id);
  line += "=IFCWALL(";
  line += global_id == "$" ? global_id : "'" + global_id + "'";
  line += ",$,'W',$,$,";
  line += placement;
  line += ",";
  line += shape;
  line += ",$,$);\n";
  return line;
}

std::string storey(uint64_t id, const std::string& name, int elevation) {
  std::string line = "#";
  line += std::to_string(id);
  // A two-digit id completes the 22 characters of a GlobalId, so storeys with different ids also
  // get different GlobalIds.
  line += "=IFCBUILDINGSTOREY('00000000000000000000";
  line += std::to_string(id);
  line += "',$,'";
  line += name;
  line += "',$,$,$,$,$,.ELEMENT.,";
  line += std::to_string(elevation);
  // The added point turns the integer into a STEP real: 3000 is written as "3000.".
  line += ".);\n";
  return line;
}

// Uses #1 to #3. A model without it has a scale of 1, so the same wall body is then 0.2 x 3 x 3 mm
// instead of metres.
const char* kMetreUnits =
    "#1=IFCPROJECT('0000000000000000000001',$,'P',$,$,$,$,$,#2);\n"
    "#2=IFCUNITASSIGNMENT((#3));\n"
    "#3=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);\n";

// Cuts the chunk objects out of the manifest as text, so the tests can compare them byte for byte,
// key order included. It relies on a chunk holding no nested object and no brace in a storey name,
// because each piece ends at the next '}'. If the key is missing, `find` starts from npos, returns
// npos again, and the result is empty.
std::vector<std::string> chunk_texts(const std::string& manifest) {
  std::vector<std::string> chunks;
  size_t at = manifest.find("\"chunks\":[");
  at = manifest.find('{', at);
  while (at != std::string::npos) {
    const size_t end = manifest.find('}', at);
    chunks.push_back(manifest.substr(at, end - at + 1));
    // The search goes on to the end of the manifest, not just the end of the array, so an object
    // written after the chunks would be picked up too.
    at = manifest.find('{', end);
  }
  return chunks;
}

TEST(PlanModel, OneMetreWallInANamedStorey) {
  const spf::SpfModel model = parse_data(
      std::string(kMetreUnits) + kWallBody + storey(10, "Ground Floor", 0) +
      "#11=IFCRELAGGREGATES('0000000000000000000011',$,$,$,#1,(#10));\n" +
      wall(20, "1AQAupaRP1txwK1AGiN61V") +
      "#30=IFCRELCONTAINEDINSPATIALSTRUCTURE('0000000000000000000030',$,$,$,(#20),#10);\n");
  const auto plan = plan_model(model);
  ASSERT_TRUE(plan.ok()) << plan.error();
  EXPECT_EQ(plan->scale, 1000.0);
  ASSERT_EQ(plan->products.size(), 1u);
  EXPECT_EQ(plan->products[0].instance_id, 20u);
  // A box has 6 faces with 4 vertices each, as corners are not shared between faces, which gives
  // 24. Two triangles a face make 12 triangles, or 36 indices.
  EXPECT_EQ(plan->products[0].vertex_count, 24u);
  EXPECT_EQ(plan->products[0].index_count, 36u);
  // The 22-character compressed GlobalId is expanded to the usual hyphenated form.
  EXPECT_EQ(plan->guid_table, (std::vector<std::string>{"4a68ae33-91b6-41df-be94-04a42c5c605f"}));
  // Meshes are kept only on request, through the second argument of plan_model.
  EXPECT_TRUE(plan->retained_meshes.empty());

  const std::string manifest = manifest_json(*plan);
  // The profile is centred on the origin, so 0.2 m by 3.0 m becomes -100 to 100 and -1500 to 1500
  // mm, and the extrusion runs from 0 to 3000. The storey's level is 1 because it is the only one
  // listed.
  EXPECT_EQ(chunk_texts(manifest),
            (std::vector<std::string>{
                "{\"chunk_id\":0,\"storey_level\":1,\"storey_name\":\"Ground Floor\","
                "\"bbox_mm\":[-100,-1500,0,100,1500,3000],\"element_count\":1,"
                "\"est_vertex_count\":24}"}));
  EXPECT_NE(manifest.find("\"model_bbox_mm\":[-100,-1500,0,100,1500,3000]"), std::string::npos);
}

// The number of segments must follow the real size of the circle, not the number written in the
// file. A radius of 150 in millimetres and one of 0.15 in metres both have to give 40 segments.
TEST(PlanModel, RoundProfilesAreSplitForTheModelsLengthUnit) {
  // Round columns of a 12 mm bolt's, a 300 mm column's and a 6 m tank's
  // radius, 1 m high, written in metres and in millimetres: the same
  // counts, the n-gon prism's 6 n vertices.
  struct Column {
    double radius_mm;
    uint32_t per_turn;
  } columns[] = {{6, 8}, {150, 40}, {3000, 128}};
  for (double mm_per_unit : {1.0, 1000.0}) {
    std::string data = mm_per_unit == 1.0 ? "#1=IFCPROJECT('0000000000000000000001',$,'P',$,$,$,$,$,#2);\n"
                                            "#2=IFCUNITASSIGNMENT((#3));\n"
                                            "#3=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);\n"
                                          : kMetreUnits;
    data += "#100=IFCCARTESIANPOINT((0.,0.,0.));\n#101=IFCAXIS2PLACEMENT3D(#100,$,$);\n"
            "#102=IFCLOCALPLACEMENT($,#101);\n#104=IFCDIRECTION((0.,0.,1.));\n";
    for (size_t i = 0; i < std::size(columns); ++i) {
      // `n` is the column's own id, and the digits 1 to 4 added to it name its parts: column #210
      // owns #2101 to #2104. Steps of 10 keep the columns in ascending order, so products[i]
      // matches columns[i] below.
      const std::string n = std::to_string(200 + 10 * i);
      // std::to_string writes six decimals, which is enough for the smallest radius in metres: 6 /
      // 1000 becomes 0.006000.
      const std::string radius = std::to_string(columns[i].radius_mm / mm_per_unit);
      const std::string height = std::to_string(1000 / mm_per_unit);
      data += "#" + n + "1=IFCCIRCLEPROFILEDEF(.AREA.,$,$," + radius + ");\n#" + n +
              "2=IFCEXTRUDEDAREASOLID(#" + n + "1,#101,#104," + height + ");\n#" + n +
              "3=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#" + n + "2));\n#" + n +
              "4=IFCPRODUCTDEFINITIONSHAPE($,$,(#" + n + "3));\n" +
              "#" + n + "=IFCCOLUMN('00000000000000000000" + n + "',$,'C',$,$,#102,#" + n + "4,$,$);\n";
    }
    const auto plan = plan_model(parse_data(data));
    ASSERT_TRUE(plan.ok()) << plan.error();
    ASSERT_EQ(plan->products.size(), std::size(columns));
    for (size_t i = 0; i < std::size(columns); ++i) {
      // The side takes 4 vertices per segment and the two caps one each, hence 6 per segment: 48,
      // 240 and 768 for the three columns.
      EXPECT_EQ(plan->products[i].vertex_count, 6 * columns[i].per_turn)
          << columns[i].radius_mm << " mm at " << mm_per_unit << " mm a unit";
    }
  }
}

// Products are ordered by instance id and not by their place in the file, where #25 is written
// first and #20 last. Indices are handed out only to products that are kept, so they run from 0
// without gaps.
TEST(PlanModel, ProductsWithoutGeometryGetNoIndex) {
  // #21 has no shape, #22 a structuring spatial type (even with a body),
  // #23 no string GlobalId; #24 and #25
  // share one GlobalId and keep two equal entries.
  const spf::SpfModel model = parse_data(
      std::string(kWallBody) + wall(25, "0000000000000000000007") + wall(21, "0000000000000000000002", "$") +
      "#22=IFCBUILDINGSTOREY('0000000000000000000003',$,$,$,$,#102,#107,$,.ELEMENT.,0.);\n" +
      wall(23, "$") + wall(24, "0000000000000000000007") + wall(20, "not-compressed"));
  const auto plan = plan_model(model);
  ASSERT_TRUE(plan.ok()) << plan.error();
  std::vector<uint64_t> ids;
  for (const PlannedProduct& p : plan->products) ids.push_back(p.instance_id);
  EXPECT_EQ(ids, (std::vector<uint64_t>{20, 24, 25}));
  // The table runs parallel to the products. An id that is not in compressed form stays as
  // written, and equal GlobalIds are not merged, because an index must lead to exactly one entry.
  EXPECT_EQ(plan->guid_table,
            (std::vector<std::string>{"not-compressed", "00000000-0000-0000-0000-000000000007",
                                      "00000000-0000-0000-0000-000000000007"}));
  for (uint32_t i = 0; i < plan->products.size(); ++i)
    EXPECT_EQ(plan->products[i].instance_index, i);
}

// Neither the stair nor its flight has a shape. An empty plan is still a success, and its bounding
// box is written as zeros.
TEST(PlanModel, NoDrawableProductsGivesAnEmptyPlan) {
  const spf::SpfModel model = parse_data(
      "#1=IFCSTAIR('0000000000000000000001',$,$,$,$,$,$,$,$);\n"
      "#2=IFCSTAIRFLIGHT('0000000000000000000002',$,$,$,$,$,$,$,$,$,$,$,$);\n"
      "#3=IFCRELAGGREGATES('0000000000000000000003',$,$,$,#1,(#2));\n");
  const auto plan = plan_model(model);
  ASSERT_TRUE(plan.ok()) << plan.error();
  EXPECT_TRUE(plan->products.empty());
  EXPECT_TRUE(plan->guid_table.empty());
  const std::string manifest = manifest_json(*plan);
  EXPECT_NE(manifest.find("\"model_bbox_mm\":[0,0,0,0,0,0]"), std::string::npos);
  EXPECT_NE(manifest.find("\"chunks\":[]"), std::string::npos);
}

// Storeys A, B and C are levels 1, 2 and 3, and B holds no product. Chunk ids stay dense at 0 and
// 1, while the levels keep their numbers, so a chunk id cannot be used as a level.
TEST(PlanModel, EmptyLevelsTakeNoChunkId) {
  const spf::SpfModel model = parse_data(
      std::string(kWallBody) + storey(10, "A", 0) + storey(11, "B", 3000) + storey(12, "C", 6000) +
      "#13=IFCRELAGGREGATES('0000000000000000000013',$,$,$,#1,(#12,#11,#10));\n" +
      wall(20, "0000000000000000000020") + wall(21, "0000000000000000000021") +
      "#30=IFCRELCONTAINEDINSPATIALSTRUCTURE('0000000000000000000030',$,$,$,(#21),#10);\n"
      "#31=IFCRELCONTAINEDINSPATIALSTRUCTURE('0000000000000000000031',$,$,$,(#20),#12);\n");
  const auto plan = plan_model(model);
  ASSERT_TRUE(plan.ok()) << plan.error();
  const auto chunks = chunk_texts(manifest_json(*plan));
  ASSERT_EQ(chunks.size(), 2u);
  // `rfind` with position 0 can only match at the start, so this checks the prefix and leaves the
  // box and counts after it open.
  EXPECT_EQ(chunks[0].rfind("{\"chunk_id\":0,\"storey_level\":1,\"storey_name\":\"A\",", 0), 0u) << chunks[0];
  EXPECT_EQ(chunks[1].rfind("{\"chunk_id\":1,\"storey_level\":3,\"storey_name\":\"C\",", 0), 0u) << chunks[1];
  // Indices follow the instance ids, not the storeys: #20 is 0 and #21 is 1. Storey A contains
  // #21, so the first chunk holds index 1.
  EXPECT_EQ(plan->chunks[0].instance_indices, (std::vector<uint32_t>{1}));
  EXPECT_EQ(plan->chunks[1].instance_indices, (std::vector<uint32_t>{0}));
}

TEST(PlanModel, EstimateCountsEveryRepresentation) {
  // An Axis polyline (an unknown item: 24) and the Body extrusion (24).
  const spf::SpfModel model = parse_data(
      std::string(kWallBody) +
      "#110=IFCPOLYLINE((#100,#100));\n"
      "#111=IFCSHAPEREPRESENTATION($,'Axis','Curve2D',(#110));\n"
      "#112=IFCPRODUCTDEFINITIONSHAPE($,$,(#111,#106));\n" +
      wall(20, "0000000000000000000020", "#112"));
  const auto plan = plan_model(model);
  ASSERT_TRUE(plan.ok()) << plan.error();
  ASSERT_EQ(plan->products.size(), 1u);
  // The estimate adds up both representations, 24 + 24, while the vertex count comes from the mesh
  // of the Body alone. The two may differ, so neither can stand in for the other.
  EXPECT_EQ(plan->products[0].vertex_estimate, 48u);
  EXPECT_EQ(plan->products[0].vertex_count, 24u);
}

TEST(PlanModel, RetentionKeepsMeshesWithTheirIndices) {
  const spf::SpfModel model =
      parse_data(std::string(kWallBody) + wall(20, "0000000000000000000020") + wall(21, "x"));
  const auto plan = plan_model(model, true);
  ASSERT_TRUE(plan.ok()) << plan.error();
  ASSERT_EQ(plan->retained_meshes.size(), 2u);
  EXPECT_EQ(plan->retained_meshes[1].instance_index, 1u);
  EXPECT_EQ(plan->retained_meshes[1].mesh.vertex_count(), 24u);
  // Keeping the meshes must not change the plan itself: the manifest is the same text with and
  // without it.
  EXPECT_EQ(manifest_json(*plan), manifest_json(*plan_model(model)));
}

// #12 and #13 are placed relative to each other. The wall uses #102, which is outside that loop,
// so the whole placement graph is checked and not only the placements that products use.
TEST(PlanModel, InvalidPlacementGraphFailsThePass) {
  const spf::SpfModel model = parse_data(
      std::string(kWallBody) +
      "#12=IFCLOCALPLACEMENT(#13,#101);\n"
      "#13=IFCLOCALPLACEMENT(#12,#101);\n" + wall(20, "0000000000000000000020"));
  const auto plan = plan_model(model);
  ASSERT_FALSE(plan.ok());
  EXPECT_EQ(plan.error().rfind("invalid local placement graph: ", 0), 0u) << plan.error();
  // The message has to name a placement in the loop, so that the fault can be found in the file.
  EXPECT_NE(plan.error().find("#12"), std::string::npos) << plan.error();
}

// Every sample and every real-world file plans, and planning is repeatable
// to the byte.
TEST(PlanModel, SamplesAndCorpusPlanDeterministically) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  for (const char* dir : {QUARNIX_SOURCE_DIR "/fixtures", QUARNIX_SOURCE_DIR "/../shared/corpus"}) {
    // A folder that does not exist is passed over, as the corpus lies outside the source folder.
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().extension() == ".ifc") files.push_back(entry.path());
  }
  // Directory iteration has no defined order; sorting makes the files run in the same order each
  // time.
  std::sort(files.begin(), files.end());
  // Without a minimum, the test would pass with no files to check.
  ASSERT_GE(files.size(), 3u);
  for (const fs::path& file : files) {
    const auto bytes = testing::read_file(file.string());
    const auto model = spf::parse(bytes);
    ASSERT_TRUE(model.ok()) << file << ": " << model.error();
    const auto first = plan_model(*model);
    ASSERT_TRUE(first.ok()) << file << ": " << first.error();
    // The second pass runs on the same parsed model, so any difference comes from the planning and
    // not from the parsing.
    const auto second = plan_model(*model);
    ASSERT_TRUE(second.ok()) << file << ": " << second.error();
    EXPECT_EQ(manifest_json(*first), manifest_json(*second)) << file;
    EXPECT_EQ(plan_logical_bytes(*first), plan_logical_bytes(*second)) << file;
    EXPECT_EQ(first->guid_table.size(), first->products.size()) << file;
    // The work budgets must leave real models whole.
    EXPECT_TRUE(first->over_budget.empty()) << file;
  }
}

// A product whose mapped items expand past the budget is left out of the
// plan before meshing: it takes no instance index and no chunk, and the
// products around it plan as if it were not there.
TEST(PlanModel, ProductOverBudgetIsCountedNotPlanned) {
  // #301 holds #303 twice, and #303 maps #301 again, so the count doubles with each level: 2, 4,
  // 8, and 1024 after ten. Only the budget ends this. The walls on either side, #20 and #22, show
  // that the rest of the plan is not disturbed.
  const spf::SpfModel model = parse_data(
      std::string(kWallBody) +
      // A representation that places itself twice, beside the box.
      "#300=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#100,1.,$);\n"
      "#301=IFCSHAPEREPRESENTATION($,'Body','MappedRepresentation',(#303,#303,#105));\n"
      "#302=IFCREPRESENTATIONMAP(#101,#301);\n"
      "#303=IFCMAPPEDITEM(#302,#300);\n"
      "#304=IFCPRODUCTDEFINITIONSHAPE($,$,(#301));\n" +
      wall(20, "0000000000000000000020") + wall(21, "0000000000000000000021", "#304") +
      wall(22, "0000000000000000000022"));
  const auto plan = plan_model(model);
  ASSERT_TRUE(plan.ok()) << plan.error();
  ASSERT_EQ(plan->products.size(), 2u);
  EXPECT_EQ(plan->products[0].instance_id, 20u);
  EXPECT_EQ(plan->products[1].instance_id, 22u);
  // #22 takes index 1, the one that follows #20; a gap for #21 would have made it 2.
  EXPECT_EQ(plan->products[1].instance_index, 1u);
  ASSERT_EQ(plan->over_budget.size(), 1u);
  EXPECT_EQ(plan->over_budget[0].instance_id, 21u);
  // The product left out is still reported with its id and identity, so a caller can tell which
  // element is absent.
  EXPECT_EQ(plan->over_budget[0].identity, element_identity("0000000000000000000021"));
  // No storey is listed, so both walls fall to level 1 and share a chunk.
  for (const PlannedChunk& chunk : plan->chunks)
    EXPECT_EQ(chunk.instance_indices, (std::vector<uint32_t>{0, 1}));
}

// The hand-made worst cases (billions of mapped instances from a few KB)
// plan at once with their one product over budget and nothing to stream.
TEST(PlanModel, MappedItemBombsPlanWithTheirProductOverBudget) {
  namespace fs = std::filesystem;
  const std::string dir = QUARNIX_SOURCE_DIR "/../shared/robustness/";
  for (const char* name : {"mapped-dag-2pow31.ifc", "mapped-fanout-cpu.ifc", "mapped-fanout-oom.ifc"}) {
    SCOPED_TRACE(name);
    // GTEST_SKIP returns from the whole test, so one absent file also ends the run for the names
    // after it.
    if (!fs::exists(dir + name)) GTEST_SKIP() << "robustness files not found";
    const auto bytes = testing::read_file(dir + name);
    const auto model = spf::parse(bytes);
    ASSERT_TRUE(model.ok()) << model.error();
    const auto plan = plan_model(*model);
    ASSERT_TRUE(plan.ok()) << plan.error();
    // Going over the budget does not fail the pass: the plan is valid, just empty, and the product
    // is counted here.
    EXPECT_EQ(plan->over_budget.size(), 1u);
    EXPECT_TRUE(plan->products.empty());
    EXPECT_TRUE(plan->chunks.empty());
  }
}

// A toolkit that wraps its long header strings over two lines, as the
// exchange format allows: the model opens with every pile.
TEST(WrittenFiles, WrappedHeaderStringOpensWithEveryPile) {
  const std::string path =
      QUARNIX_SOURCE_DIR "/../shared/bcf/cases/v2.1/Markup/MaximumInformation/unzipped/IfcPile_01.ifc";
  std::ifstream in(path, std::ios::binary);
  // The file lies outside the source folder, so a checkout on its own skips this test instead of
  // failing it.
  if (!in) GTEST_SKIP() << "no BCF cases beside the checkout";
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto model = spf::parse(bytes);
  ASSERT_TRUE(model.ok()) << model.error();
  auto plan = plan_model(*model);
  ASSERT_TRUE(plan.ok()) << plan.error();
  // Counting goes through the planned products and looks up each one's record for its type, so a
  // pile that was parsed but not planned is missing from the total.
  size_t piles = std::count_if(plan->products.begin(), plan->products.end(), [&](const PlannedProduct& p) {
    const spf::Entity* e = model->entity(p.instance_id);
    return e && model->type_name(*e) == "IFCPILE";
  });
  EXPECT_EQ(piles, 77u);
}

}  // namespace
}  // namespace quarnix::interpret
