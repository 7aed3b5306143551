#include "stream/chunk_styles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "geometry/mesher.h"
#include "spf/parser.h"
#include "stream/chunk_builder.h"
#include "stream/tests/stream_fixtures.h"

namespace quarnix::stream {
namespace {

struct OpenModel {
  spf::SpfModel model;
  interpret::MeshPlan plan;
};

OpenModel open_model(const std::vector<uint8_t>& bytes) {
  auto model = spf::parse(bytes);
  EXPECT_TRUE(model.ok()) << model.error();
  auto plan = interpret::plan_model(*model);
  EXPECT_TRUE(plan.ok()) << plan.error();
  return {std::move(*model), std::move(*plan)};
}

// A wall (#100) styled on its extrusion and cut by an opening, and two
// windows (#110 and, mirrored, #130) sharing one type representation of a
// brown opaque frame (#91) and a light blue, three-quarters transparent
// glass (#93). Metres.
constexpr std::string_view kWallAndWindows = R"(#1=IFCPROJECT('0YvctVUKr0kugbFTf53O9L',$,'P',$,$,$,$,(#7),#2);
#2=IFCUNITASSIGNMENT((#3));
#3=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);
#4=IFCCARTESIANPOINT((0.,0.,0.));
#5=IFCAXIS2PLACEMENT3D(#4,$,$);
#7=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05,#5,$);
#10=IFCLOCALPLACEMENT($,#5);
#40=IFCDIRECTION((0.,0.,1.));
#41=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,4.,0.2);
#42=IFCEXTRUDEDAREASOLID(#41,#5,#40,3.);
#43=IFCSHAPEREPRESENTATION(#7,'Body','SweptSolid',(#42));
#44=IFCPRODUCTDEFINITIONSHAPE($,$,(#43));
#61=IFCCARTESIANPOINT((0.,-0.5,1.5));
#62=IFCDIRECTION((0.,1.,0.));
#63=IFCDIRECTION((1.,0.,0.));
#64=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,1.,1.);
#65=IFCEXTRUDEDAREASOLID(#64,#66,#40,1.);
#66=IFCAXIS2PLACEMENT3D(#61,#62,#63);
#67=IFCSHAPEREPRESENTATION(#7,'Body','SweptSolid',(#65));
#68=IFCPRODUCTDEFINITIONSHAPE($,$,(#67));
#70=IFCOPENINGELEMENT('1YvctVUKr0kugbFTf53O9L',$,$,$,$,#10,#68,$,.OPENING.);
#71=IFCRELVOIDSELEMENT('2YvctVUKr0kugbFTf53O9L',$,$,$,#100,#70);
#80=IFCCOLOURRGB($,0.9,0.9,0.8);
#81=IFCSURFACESTYLERENDERING(#80,0.,$,$,$,$,$,$,.NOTDEFINED.);
#82=IFCSURFACESTYLE($,.BOTH.,(#81));
#83=IFCSTYLEDITEM(#42,(#82),$);
#90=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,1.,0.1);
#91=IFCEXTRUDEDAREASOLID(#90,#5,#40,1.);
#92=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,0.8,0.02);
#93=IFCEXTRUDEDAREASOLID(#92,#94,#40,0.8);
#94=IFCAXIS2PLACEMENT3D(#89,$,$);
#89=IFCCARTESIANPOINT((0.,0.,0.1));
#95=IFCSHAPEREPRESENTATION(#7,'Body','SweptSolid',(#91,#93));
#96=IFCREPRESENTATIONMAP(#5,#95);
#97=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#4,$,$);
#98=IFCMAPPEDITEM(#96,#97);
#99=IFCSHAPEREPRESENTATION(#7,'Body','MappedRepresentation',(#98));
#100=IFCWALL('3YvctVUKr0kugbFTf53O9L',$,$,$,$,#10,#44,$,$);
#101=IFCPRODUCTDEFINITIONSHAPE($,$,(#99));
#102=IFCCARTESIANPOINT((10.,0.,0.));
#103=IFCAXIS2PLACEMENT3D(#102,$,$);
#104=IFCLOCALPLACEMENT($,#103);
#110=IFCWINDOW('4YvctVUKr0kugbFTf53O9L',$,$,$,$,#104,#101,$,$,$,$,$,$);
#120=IFCCOLOURRGB($,0.5,0.3,0.1);
#121=IFCSURFACESTYLERENDERING(#120,0.,$,$,$,$,$,$,.NOTDEFINED.);
#122=IFCSURFACESTYLE($,.BOTH.,(#121));
#123=IFCSTYLEDITEM(#91,(#122),$);
#124=IFCCOLOURRGB($,0.6,0.8,1.);
#125=IFCSURFACESTYLESHADING(#124,0.75);
#126=IFCSURFACESTYLE($,.BOTH.,(#125));
#127=IFCSTYLEDITEM(#93,(#126),$);
#131=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#4,-1.,$);
#132=IFCMAPPEDITEM(#96,#131);
#133=IFCSHAPEREPRESENTATION(#7,'Body','MappedRepresentation',(#132));
#134=IFCPRODUCTDEFINITIONSHAPE($,$,(#133));
#135=IFCCARTESIANPOINT((20.,0.,0.));
#136=IFCAXIS2PLACEMENT3D(#135,$,$);
#137=IFCLOCALPLACEMENT($,#136);
#130=IFCWINDOW('5YvctVUKr0kugbFTf53O9L',$,$,$,$,#137,#134,$,$,$,$,$,$);)";

uint32_t chunk_index_count(const OpenModel& open, uint32_t chunk_id) {
  uint64_t peak = 0;
  auto chunk = build_chunk(open.model, open.plan, 1, chunk_id, peak);
  EXPECT_TRUE(chunk.ok()) << chunk.error();
  if (!chunk) return 0;
  return nlohmann::json::parse(chunk->header)["chunks"][0]["indices"]["count"];
}

// Runs start at 0, follow each other without a gap, cover `index_count`
// indices in whole triangles, never repeat their neighbour's colour, and
// the palette is in first-use order without repeats.
void expect_well_formed(const ChunkStyles& styles, uint32_t index_count, const std::string& what) {
  uint32_t next = 0;
  uint32_t palette_seen = 0;
  for (size_t i = 0; i < styles.runs.size(); ++i) {
    const StyleRun& r = styles.runs[i];
    ASSERT_EQ(r.first_index, next) << what << " run " << i;
    ASSERT_GT(r.index_count, 0u) << what;
    ASSERT_EQ(r.index_count % 3, 0u) << what;
    ASSERT_LT(r.palette_index, styles.palette.size()) << what;
    ASSERT_LE(r.palette_index, palette_seen) << what << ": palette out of first-use order";
    if (r.palette_index == palette_seen) ++palette_seen;
    if (i > 0) {
      ASSERT_NE(r.palette_index, styles.runs[i - 1].palette_index) << what;
    }
    next += r.index_count;
  }
  EXPECT_EQ(next, index_count) << what;
  EXPECT_EQ(palette_seen, styles.palette.size()) << what;
  for (size_t i = 0; i < styles.palette.size(); ++i) {
    for (size_t j = i + 1; j < styles.palette.size(); ++j) {
      EXPECT_NE(styles.palette[i], styles.palette[j]) << what;
    }
  }
}

TEST(ChunkStyles, EachItemOfATypeRepresentationKeepsItsOwnColour) {
  const OpenModel open = open_model(testing::ifc_bytes(kWallAndWindows));
  ASSERT_EQ(open.plan.chunks.size(), 1u);
  ASSERT_EQ(open.plan.products.size(), 3u);
  const interpret::StyleIndex index(open.model);
  auto styles = chunk_styles(open.model, open.plan, index, 1, 0);
  ASSERT_TRUE(styles.ok()) << styles.error();
  expect_well_formed(*styles, chunk_index_count(open, 0), "wall and windows");

  // The cut wall is more than a box, and all of it keeps its style.
  const uint32_t wall = open.plan.products[0].index_count;
  ASSERT_GT(wall, 36u);
  const uint32_t box = 36;  // frame and glass are one box each
  const interpret::Rgba wall_colour{230, 230, 204, 255}, frame{128, 77, 26, 255},
      glass{153, 204, 255, 64};
  EXPECT_EQ(styles->palette, (std::vector<interpret::Rgba>{wall_colour, frame, glass}));
  const std::vector<StyleRun> expected = {
      {0, wall, 0},
      {wall, box, 1},
      {wall + box, box, 2},
      {wall + 2 * box, box, 1},  // the mirrored window, in the same order
      {wall + 3 * box, box, 2},
  };
  EXPECT_EQ(styles->runs, expected);
  EXPECT_EQ(chunk_styles_json(*styles),
            "{\"chunk_id\":0,\"palette\":[[230,230,204,255],[128,77,26,255],[153,204,255,64]],"
            "\"runs\":[[0," + std::to_string(wall) + ",0],[" + std::to_string(wall) + ",36,1],[" +
                std::to_string(wall + 36) + ",36,2],[" + std::to_string(wall + 72) + ",36,1],[" +
                std::to_string(wall + 108) + ",36,2]],\"double_sided\":[]}");
}

// Product #100: an extrusion, then a face-based surface of one square (two
// triangles); product #110 after it: an open shell of one square, then a
// closed shell drawn as a surface model, which is not known to be closed.
constexpr std::string_view kOpenAndClosed = R"(#1=IFCPROJECT('0YvctVUKr0kugbFTf53O9L',$,'P',$,$,$,$,(#7),#2);
#2=IFCUNITASSIGNMENT((#3));
#3=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);
#4=IFCCARTESIANPOINT((0.,0.,0.));
#5=IFCAXIS2PLACEMENT3D(#4,$,$);
#7=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05,#5,$);
#10=IFCLOCALPLACEMENT($,#5);
#40=IFCDIRECTION((0.,0.,1.));
#41=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,4.,0.2);
#42=IFCEXTRUDEDAREASOLID(#41,#5,#40,3.);
#50=IFCCARTESIANPOINT((0.,0.,5.));
#51=IFCCARTESIANPOINT((1.,0.,5.));
#52=IFCCARTESIANPOINT((1.,1.,5.));
#53=IFCCARTESIANPOINT((0.,1.,5.));
#54=IFCPOLYLOOP((#50,#51,#52,#53));
#58=IFCFACEOUTERBOUND(#54,.T.);
#55=IFCFACE((#58));
#56=IFCCONNECTEDFACESET((#55));
#57=IFCFACEBASEDSURFACEMODEL((#56));
#43=IFCSHAPEREPRESENTATION(#7,'Body','Brep',(#42,#57));
#44=IFCPRODUCTDEFINITIONSHAPE($,$,(#43));
#100=IFCBUILDINGELEMENTPROXY('3YvctVUKr0kugbFTf53O9L',$,$,$,$,#10,#44,$,$);
#60=IFCOPENSHELL((#55));
#61=IFCCLOSEDSHELL((#55));
#62=IFCSHELLBASEDSURFACEMODEL((#60));
#63=IFCSHAPEREPRESENTATION(#7,'Body','Brep',(#62,#42));
#64=IFCPRODUCTDEFINITIONSHAPE($,$,(#63));
#110=IFCBUILDINGELEMENTPROXY('4YvctVUKr0kugbFTf53O9L',$,$,$,$,#10,#64,$,$);)";

TEST(ChunkStyles, OpenItemsAreListedForDoubleSidedDrawing) {
  const OpenModel open = open_model(testing::ifc_bytes(kOpenAndClosed));
  ASSERT_EQ(open.plan.chunks.size(), 1u);
  const interpret::StyleIndex index(open.model);
  auto styles = chunk_styles(open.model, open.plan, index, 1, 0);
  ASSERT_TRUE(styles.ok()) << styles.error();
  // Box, square | square, box: the two squares meet across the products
  // and make one range.
  const uint32_t box = 36, square = 6;
  EXPECT_EQ(styles->double_sided, (std::vector<IndexSpan>{{box, 2 * square}}));
  const std::string json = chunk_styles_json(*styles);
  EXPECT_NE(json.find(",\"double_sided\":[[36,12]]}"), std::string::npos) << json;

  // Ranges that do not touch stay apart; touching ones merge.
  ChunkStyles built;
  add_double_sided(built, 0, 3);
  add_double_sided(built, 3, 6);
  add_double_sided(built, 12, 3);
  add_double_sided(built, 20, 0);
  EXPECT_EQ(built.double_sided, (std::vector<IndexSpan>{{0, 9}, {12, 3}}));
}

TEST(ChunkStyles, UnknownChunkFailsLikeTheChunkItself) {
  const OpenModel open = open_model(testing::ifc_bytes(kWallAndWindows));
  const interpret::StyleIndex index(open.model);
  uint64_t peak = 0;
  auto chunk = build_chunk(open.model, open.plan, 4, 5, peak);
  auto styles = chunk_styles(open.model, open.plan, index, 4, 5);
  ASSERT_FALSE(chunk.ok());
  ASSERT_FALSE(styles.ok());
  EXPECT_EQ(styles.error(), chunk.error());
  EXPECT_EQ(styles.error(), "{\"error\": \"handle 4 has no chunk 5\"}");
}

TEST(ChunkStyles, RunsCoverEveryChunkOfTheRealFiles) {
  for (const std::string& path : testing::real_files()) {
    const std::vector<uint8_t> bytes = testing::read_file(path);
    if (bytes.empty()) continue;  // the shared folders are optional
    const OpenModel open = open_model(bytes);
    const interpret::StyleIndex index(open.model);
    for (const interpret::PlannedChunk& chunk : open.plan.chunks) {
      auto styles = chunk_styles(open.model, open.plan, index, 1, chunk.chunk_id);
      ASSERT_TRUE(styles.ok()) << path << ": " << styles.error();
      expect_well_formed(*styles, chunk_index_count(open, chunk.chunk_id),
                         path + " chunk " + std::to_string(chunk.chunk_id));
      // A repeat gives the same answer.
      auto again = chunk_styles(open.model, open.plan, index, 1, chunk.chunk_id);
      ASSERT_TRUE(again.ok());
      EXPECT_EQ(chunk_styles_json(*again), chunk_styles_json(*styles));
    }
  }
}

// Every product's recorded runs start at 0 and climb inside its index list.
TEST(ChunkStyles, ItemRunsClimbThroughEachProductMesh) {
  for (const std::string& path : testing::real_files()) {
    const std::vector<uint8_t> bytes = testing::read_file(path);
    if (bytes.empty()) continue;
    const OpenModel open = open_model(bytes);
    geometry::PlacementCache cache;
    for (const interpret::PlannedProduct& p : open.plan.products) {
      auto mesh = geometry::mesh_product(open.model, p.instance_id, open.plan.scale,
                                         open.plan.opening_map, cache);
      ASSERT_TRUE(mesh.has_value());
      ASSERT_FALSE(mesh->item_runs.empty()) << path << " #" << p.instance_id;
      EXPECT_EQ(mesh->item_runs.front().first_index, 0u) << path << " #" << p.instance_id;
      for (size_t i = 1; i < mesh->item_runs.size(); ++i) {
        EXPECT_LT(mesh->item_runs[i - 1].first_index, mesh->item_runs[i].first_index)
            << path << " #" << p.instance_id;
      }
      EXPECT_LT(mesh->item_runs.back().first_index, mesh->index_count()) << path;
    }
  }
}

// Recording the runs leaves the triangles exactly as the items alone make
// them: a product without openings is its body items meshed one after the
// other, and each top-level item that is not mapped starts a run where its
// triangles start.
TEST(ChunkStyles, RecordingLeavesTheTrianglesAlone) {
  for (const std::string& path : testing::real_files()) {
    const std::vector<uint8_t> bytes = testing::read_file(path);
    if (bytes.empty()) continue;
    const OpenModel open = open_model(bytes);
    geometry::PlacementCache cache;
    for (const interpret::PlannedProduct& p : open.plan.products) {
      if (open.plan.opening_map.count(p.instance_id)) continue;
      auto mesh = geometry::mesh_product(open.model, p.instance_id, open.plan.scale,
                                         open.plan.opening_map, cache);
      ASSERT_TRUE(mesh.has_value());
      const spf::Entity* product = open.model.entity(p.instance_id);
      auto items = geometry::representation_items(open.model,
                                                  *geometry::read_ref(open.model.param(*product, 6)));
      auto placement = geometry::resolve_object_placement(open.model, p.instance_id, cache);
      ASSERT_TRUE(items && placement);
      const bool rebar = open.model.type_name(*product) == "IFCREINFORCINGBAR";
      geometry::ProductMesh plain;
      std::vector<uint32_t> starts;
      for (uint64_t item : *items) {
        const size_t before = plain.indices.size();
        geometry::mesh_item(open.model, item, 0, *placement, rebar, plain);
        const spf::Entity* e = open.model.entity(item);
        if (plain.indices.size() > before && e && open.model.type_name(*e) != "IFCMAPPEDITEM") {
          starts.push_back(static_cast<uint32_t>(before));
        }
      }
      for (double& c : plain.positions) c *= open.plan.scale;
      ASSERT_EQ(mesh->indices, plain.indices) << path << " #" << p.instance_id;
      ASSERT_EQ(mesh->positions, plain.positions) << path << " #" << p.instance_id;
      ASSERT_EQ(mesh->normals, plain.normals) << path << " #" << p.instance_id;
      for (uint32_t start : starts) {
        EXPECT_TRUE(std::any_of(mesh->item_runs.begin(), mesh->item_runs.end(),
                                [&](const geometry::ItemRun& r) { return r.first_index == start; }))
            << path << " #" << p.instance_id << " index " << start;
      }
    }
  }
}

}  // namespace
}  // namespace quarnix::stream

namespace quarnix::stream {
namespace {

// A chunk build's notes give the colours meshing the chunk again would:
// after the full and the lean form alike, on the fixture (an opening cut, a
// mirrored window) and every chunk of the real files.
TEST(ChunkStyles, ColoursFromABuildsNotesEqualColoursFromMeshing) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> models;
  models.emplace_back("fixture", testing::ifc_bytes(kWallAndWindows));
  for (const std::string& path : testing::real_files()) models.emplace_back(path, testing::read_file(path));
  for (const auto& [name, bytes] : models) {
    if (bytes.empty()) continue;  // the shared folders are optional
    const OpenModel open = open_model(bytes);
    const interpret::StyleIndex index(open.model);
    for (const interpret::PlannedChunk& chunk : open.plan.chunks) {
      const std::string what = name + " chunk " + std::to_string(chunk.chunk_id);
      auto meshed = chunk_styles(open.model, open.plan, index, 1, chunk.chunk_id);
      ASSERT_TRUE(meshed.ok()) << what << ": " << meshed.error();
      for (bool lean : {false, true}) {
        std::optional<ChunkRunRecord> record;
        uint64_t peak = 0;
        ASSERT_TRUE(build_chunk(open.model, open.plan, 1, chunk.chunk_id, peak, !lean, &record).ok());
        ASSERT_TRUE(record.has_value()) << what;
        auto noted = chunk_styles(open.model, open.plan, index, 1, chunk.chunk_id, &*record);
        ASSERT_TRUE(noted.ok()) << what;
        EXPECT_EQ(chunk_styles_json(*noted), chunk_styles_json(*meshed)) << what << (lean ? " lean" : "");
      }
    }
  }
}

TEST(ChunkStyles, NotesServeOnlyTheirOwnChunk) {
  const OpenModel open = open_model(testing::ifc_bytes(kWallAndWindows));
  const interpret::StyleIndex index(open.model);
  ASSERT_EQ(open.plan.chunks.size(), 1u);
  std::optional<ChunkRunRecord> record;
  uint64_t peak = 0;
  ASSERT_TRUE(build_chunk(open.model, open.plan, 1, 0, peak, true, &record).ok());
  ASSERT_TRUE(record.has_value());

  // Notes said to be of another chunk are passed over: chunk 0 is meshed.
  ChunkRunRecord other = *record;
  other.chunk_id = 7;
  other.products.clear();
  auto styles = chunk_styles(open.model, open.plan, index, 1, 0, &other);
  ASSERT_TRUE(styles.ok());
  EXPECT_EQ(chunk_styles_json(*styles), chunk_styles_json(*chunk_styles(open.model, open.plan, index, 1, 0)));
  // ... and a chunk that does not exist still fails as the chunk does.
  EXPECT_EQ(chunk_styles(open.model, open.plan, index, 1, 7, &other).error(),
            "{\"error\": \"handle 1 has no chunk 7\"}");

  // A failed build leaves no notes behind.
  EXPECT_FALSE(build_chunk(open.model, open.plan, 1, 3, peak, true, &record).ok());
  EXPECT_FALSE(record.has_value());
}

}  // namespace
}  // namespace quarnix::stream
