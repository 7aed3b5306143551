// A viewer's load with the planning pass's cut meshes kept for the chunks:
// the same bytes as a load that meshes every chunk afresh, every product with
// cuts cut once, and the kept meshes within their budget.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/engine.h"
#include "api/session_table.h"
#include "api/tests/model_files.h"
#include "interpret/mesh_cache.h"

namespace quarnix::api {
namespace {

using testing::chunk_count;

// Millimetres. A wall clipped by a half-space (#100); a wall with a niche,
// an opening that stops inside it, which only the boolean kernel cuts
// (#110); a wall with an opening right through it, which the direct cut
// makes (#120); a column drawing the clipped solid through a mapped item
// (#130); a beam whose body is the clipped solid beside an L-shaped
// extrusion (#140), whose concave outline a fan would split differently
// from ear clipping; the L-shaped extrusion alone (#150).
constexpr std::string_view kCutProducts = R"(#1=IFCCARTESIANPOINT((0.,0.,0.));
#2=IFCAXIS2PLACEMENT3D(#1,$,$);
#3=IFCLOCALPLACEMENT($,#2);
#4=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,4000.,300.);
#6=IFCEXTRUDEDAREASOLID(#4,$,$,3000.);
#7=IFCCARTESIANPOINT((0.,5000.,0.));
#8=IFCAXIS2PLACEMENT3D(#7,$,$);
#9=IFCLOCALPLACEMENT($,#8);
#30=IFCHALFSPACESOLID(#43,.F.);
#40=IFCCARTESIANPOINT((0.,0.,2000.));
#41=IFCDIRECTION((0.70710678118654757,0.,0.70710678118654757));
#42=IFCAXIS2PLACEMENT3D(#40,#41,$);
#43=IFCPLANE(#42);
#44=IFCBOOLEANCLIPPINGRESULT(.DIFFERENCE.,#6,#30);
#45=IFCSHAPEREPRESENTATION($,'Body','Clipping',(#44));
#46=IFCPRODUCTDEFINITIONSHAPE($,$,(#45));
#47=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#6));
#48=IFCPRODUCTDEFINITIONSHAPE($,$,(#47));
#60=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,1000.,200.);
#61=IFCCARTESIANPOINT((0.,-100.,1000.));
#62=IFCAXIS2PLACEMENT3D(#61,$,$);
#63=IFCEXTRUDEDAREASOLID(#60,#62,$,1000.);
#64=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#63));
#65=IFCPRODUCTDEFINITIONSHAPE($,$,(#64));
#66=IFCOPENINGELEMENT('0000000000000000000066',$,$,$,$,#3,#65,$,.OPENING.);
#67=IFCRELVOIDSELEMENT('0000000000000000000067',$,$,$,#110,#66);
#70=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,1000.,600.);
#71=IFCCARTESIANPOINT((500.,0.,1000.));
#72=IFCAXIS2PLACEMENT3D(#71,$,$);
#73=IFCEXTRUDEDAREASOLID(#70,#72,$,1000.);
#74=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#73));
#75=IFCPRODUCTDEFINITIONSHAPE($,$,(#74));
#76=IFCOPENINGELEMENT('0000000000000000000076',$,$,$,$,#9,#75,$,.OPENING.);
#77=IFCRELVOIDSELEMENT('0000000000000000000077',$,$,$,#120,#76);
#80=IFCREPRESENTATIONMAP(#2,#45);
#81=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#7,$,$);
#82=IFCMAPPEDITEM(#80,#81);
#83=IFCSHAPEREPRESENTATION($,'Body','MappedRepresentation',(#82));
#84=IFCPRODUCTDEFINITIONSHAPE($,$,(#83));
#85=IFCCARTESIANPOINT((0.,0.));
#86=IFCCARTESIANPOINT((2000.,0.));
#87=IFCCARTESIANPOINT((2000.,500.));
#88=IFCCARTESIANPOINT((500.,500.));
#89=IFCCARTESIANPOINT((500.,1500.));
#90=IFCCARTESIANPOINT((0.,1500.));
#91=IFCPOLYLINE((#85,#86,#87,#88,#89,#90,#85));
#92=IFCARBITRARYCLOSEDPROFILEDEF(.AREA.,$,#91);
#93=IFCEXTRUDEDAREASOLID(#92,#8,$,400.);
#94=IFCSHAPEREPRESENTATION($,'Body','CSG',(#44,#93));
#95=IFCPRODUCTDEFINITIONSHAPE($,$,(#94));
#96=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#93));
#97=IFCPRODUCTDEFINITIONSHAPE($,$,(#96));
#100=IFCWALL('0000000000000000000100',$,$,$,$,#3,#46,$,$);
#110=IFCWALL('0000000000000000000110',$,$,$,$,#3,#48,$,$);
#120=IFCWALL('0000000000000000000120',$,$,$,$,#9,#48,$,$);
#130=IFCCOLUMN('0000000000000000000130',$,$,$,$,#3,#84,$,$);
#140=IFCBEAM('0000000000000000000140',$,$,$,$,#9,#95,$,$);
#150=IFCSLAB('0000000000000000000150',$,$,$,$,#9,#97,$,$);)";

std::vector<uint8_t> fixture_bytes() {
  std::string text =
      "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
      "FILE_NAME('t.ifc','',(''),(''),'','','');\nFILE_SCHEMA(('IFC4'));\nENDSEC;\nDATA;\n";
  text += kCutProducts;
  text += "\nENDSEC;\nEND-ISO-10303-21;\n";
  return {text.begin(), text.end()};
}

// What a viewer's load hands out, in order: per chunk, the lean header, the
// blob and the colours.
struct Load {
  std::vector<std::string> texts;
  std::vector<std::vector<uint8_t>> blobs;
};

Load viewer_load(uint32_t handle) {
  Load load;
  const size_t chunks = chunk_count(*mesh_manifest(handle));
  for (uint32_t id = 0; id < chunks; ++id) {
    auto chunk = mesh_chunk_lean(handle, id);
    auto styles = mesh_chunk_styles(handle, id);
    EXPECT_TRUE(chunk && styles) << "chunk " << id;
    if (!chunk || !styles) break;
    load.texts.push_back(chunk->header);
    load.texts.push_back(*styles);
    load.blobs.push_back(std::move(chunk->blob));
  }
  return load;
}

uint64_t stat(uint32_t handle, const std::string& key) {
  const std::string stats = *mesh_session_stats(handle);
  const size_t at = stats.find("\"" + key + "\":");
  EXPECT_NE(at, std::string::npos) << key;
  return std::stoull(stats.substr(at + key.size() + 3));
}

class MeshCache : public ::testing::Test {
 protected:
  void SetUp() override { session_table() = SessionTable(); }
  void TearDown() override { set_mesh_cache_budget(interpret::ProductMeshCache::kDefaultBudgetBytes); }

  uint32_t open_with_budget(const std::vector<uint8_t>& bytes, uint64_t budget) {
    set_mesh_cache_budget(budget);
    auto handle = open_ifc(bytes);
    set_mesh_cache_budget(interpret::ProductMeshCache::kDefaultBudgetBytes);
    return handle ? *handle : 0;
  }
};

// Over the fixture and every model file: a load with the default budget, and
// with one that holds only a few meshes, gives the bytes of a load that keeps
// none. With the default budget every product with cuts is served from the
// plan's mesh (so it is cut once), nothing else is, and nothing is left once
// every chunk has been served.
TEST_F(MeshCache, LoadsGiveTheSameBytesWithAndWithoutKeptMeshes) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> models;
  models.emplace_back("fixture", fixture_bytes());
  for (const std::string& path : testing::model_files()) models.emplace_back(path, testing::read_bytes(path));
  constexpr uint64_t kSmallBudget = 16 << 10;
  uint64_t cut_products_seen = 0;
  for (const auto& [name, bytes] : models) {
    SCOPED_TRACE(name);
    const uint32_t fresh = open_with_budget(bytes, 0);
    if (!fresh) continue;  // refused inputs have no chunks
    const Load expected = viewer_load(fresh);
    EXPECT_EQ(stat(fresh, "mesh_cache_reuse_count"), 0u);

    const uint32_t kept = open_with_budget(bytes, interpret::ProductMeshCache::kDefaultBudgetBytes);
    uint64_t cut = 0;
    for (const interpret::PlannedProduct& p : session_table().find(kept)->plan.products) {
      if (uint64_t{p.cuts.openings} + p.cuts.booleans > 0) ++cut;
    }
    cut_products_seen += cut;
    EXPECT_EQ(stat(kept, "mesh_cache_product_count"), cut);
    const Load got = viewer_load(kept);
    EXPECT_EQ(got.texts, expected.texts);
    EXPECT_EQ(got.blobs, expected.blobs);
    EXPECT_EQ(stat(kept, "mesh_cache_reuse_count"), cut);
    EXPECT_EQ(stat(kept, "mesh_cache_product_count"), 0u);
    EXPECT_EQ(stat(kept, "mesh_cache_bytes"), 0u);

    const uint32_t small = open_with_budget(bytes, kSmallBudget);
    EXPECT_LE(stat(small, "mesh_cache_bytes"), kSmallBudget);
    EXPECT_LE(stat(small, "mesh_cache_product_count"), cut);
    const Load bounded = viewer_load(small);
    EXPECT_EQ(bounded.texts, expected.texts);
    EXPECT_EQ(bounded.blobs, expected.blobs);
    for (uint32_t handle : {fresh, kept, small}) close_ifc(handle);
  }
  EXPECT_GE(cut_products_seen, 5u);  // the fixture's own, at least
}

// A chunk served again after its kept meshes were taken is meshed afresh, to
// the same bytes; so is a chunk whose colours were asked for first.
TEST_F(MeshCache, LaterRequestsMeshAfresh) {
  const uint32_t handle = open_with_budget(fixture_bytes(), interpret::ProductMeshCache::kDefaultBudgetBytes);
  ASSERT_NE(handle, 0u);
  ASSERT_EQ(chunk_count(*mesh_manifest(handle)), 1u);
  const std::string colours = *mesh_chunk_styles(handle, 0);  // meshes the chunk, takes nothing
  EXPECT_EQ(stat(handle, "mesh_cache_reuse_count"), 0u);
  auto first = mesh_chunk(handle, 0);
  ASSERT_TRUE(first);
  const uint64_t reused = stat(handle, "mesh_cache_reuse_count");
  EXPECT_EQ(reused, 5u);
  auto again = mesh_chunk(handle, 0);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->header, first->header);
  EXPECT_EQ(again->blob, first->blob);
  EXPECT_EQ(*mesh_chunk_styles(handle, 0), colours);
  EXPECT_EQ(stat(handle, "mesh_cache_reuse_count"), reused);
}

}  // namespace
}  // namespace quarnix::api
