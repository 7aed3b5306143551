// Geometry reuse, closedness of item runs and the outline point budget.
#include "geometry/reuse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "geometry/budget.h"
#include "geometry/mesher.h"
#include "ifc_text.h"

namespace quarnix::geometry {
namespace {

using testing::parse_data;

// A unit cube as a faceted brep (#40) whose top face has a square hole, so
// both the plain and the holed triangulation are exercised. Placements #1-#3
// at the origin.
const std::string kCube =
    "#1=IFCCARTESIANPOINT((0.,0.,0.));#2=IFCAXIS2PLACEMENT3D(#1,$,$);#3=IFCLOCALPLACEMENT($,#2);"
    "#11=IFCCARTESIANPOINT((0.,0.,0.));#12=IFCCARTESIANPOINT((1.,0.,0.));"
    "#13=IFCCARTESIANPOINT((1.,1.,0.));#14=IFCCARTESIANPOINT((0.,1.,0.));"
    "#15=IFCCARTESIANPOINT((0.,0.,1.));#16=IFCCARTESIANPOINT((1.,0.,1.));"
    "#17=IFCCARTESIANPOINT((1.,1.,1.));#18=IFCCARTESIANPOINT((0.,1.,1.));"
    "#19=IFCCARTESIANPOINT((0.25,0.25,1.));#20=IFCCARTESIANPOINT((0.75,0.25,1.));"
    "#21=IFCCARTESIANPOINT((0.75,0.75,1.));#22=IFCCARTESIANPOINT((0.25,0.75,1.));"
    "#23=IFCPOLYLOOP((#11,#14,#13,#12));#24=IFCPOLYLOOP((#15,#16,#17,#18));"
    "#25=IFCPOLYLOOP((#11,#12,#16,#15));#26=IFCPOLYLOOP((#12,#13,#17,#16));"
    "#27=IFCPOLYLOOP((#13,#14,#18,#17));#28=IFCPOLYLOOP((#14,#11,#15,#18));"
    "#29=IFCPOLYLOOP((#19,#20,#21,#22));"
    "#301=IFCFACEOUTERBOUND(#23,.T.);#302=IFCFACEOUTERBOUND(#24,.T.);#303=IFCFACEBOUND(#29,.F.);"
    "#304=IFCFACEOUTERBOUND(#25,.T.);#305=IFCFACEOUTERBOUND(#26,.T.);"
    "#306=IFCFACEOUTERBOUND(#27,.T.);#307=IFCFACEOUTERBOUND(#28,.T.);"
    "#30=IFCFACE((#301));#31=IFCFACE((#302,#303));#32=IFCFACE((#304));#33=IFCFACE((#305));"
    "#34=IFCFACE((#306));#35=IFCFACE((#307));"
    "#39=IFCCLOSEDSHELL((#30,#31,#32,#33,#34,#35));#40=IFCFACETEDBREP(#39);";

// Product #100 places the cube through mapped items #61-#64 (turned, moved,
// mirrored, scaled unevenly); product #110 draws the brep #40 itself.
const std::string kInstanced =
    kCube +
    "#50=IFCSHAPEREPRESENTATION($,'Body','Brep',(#40));#51=IFCREPRESENTATIONMAP(#2,#50);"
    "#52=IFCDIRECTION((0.6,0.8,0.));#53=IFCDIRECTION((0.,0.,1.));"
    "#54=IFCCARTESIANPOINT((12345.678,-987.125,3.5));#55=IFCDIRECTION((-1.,0.,0.));"
    "#56=IFCCARTESIANPOINT((5.,5.,0.));"
    "#57=IFCCARTESIANTRANSFORMATIONOPERATOR3D(#52,$,#54,1.,#53);"
    "#58=IFCCARTESIANTRANSFORMATIONOPERATOR3D(#55,$,#56,2.5,$);"
    "#59=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#1,1.,IFCDIRECTION((0.,0.,-1.)));"
    "#60=IFCCARTESIANTRANSFORMATIONOPERATOR3DNONUNIFORM($,$,#54,1.,$,0.3,7.);"
    "#61=IFCMAPPEDITEM(#51,#57);#62=IFCMAPPEDITEM(#51,#58);#63=IFCMAPPEDITEM(#51,#59);"
    "#64=IFCMAPPEDITEM(#51,#60);"
    "#98=IFCSHAPEREPRESENTATION($,'Body','MappedRepresentation',(#61,#62,#63,#64));"
    "#99=IFCPRODUCTDEFINITIONSHAPE($,$,(#98));#100=IFCBUILDINGELEMENTPROXY('a',$,$,$,$,#3,#99,$,$);"
    "#108=IFCSHAPEREPRESENTATION($,'Body','Brep',(#40));"
    "#109=IFCPRODUCTDEFINITIONSHAPE($,$,(#108));#110=IFCBUILDINGELEMENTPROXY('b',$,$,$,$,#3,#109,$,$);";

void expect_same_mesh(const ProductMesh& a, const ProductMesh& b) {
  // Exact equality: reuse must not move a single bit.
  EXPECT_EQ(a.positions, b.positions);
  EXPECT_EQ(a.normals, b.normals);
  EXPECT_EQ(a.indices, b.indices);
}

TEST(Reuse, AnInstancedBrepIsReadOnceAndDrawnExactlyAsAFreshRead) {
  auto model = parse_data(kInstanced);
  PlacementCache cache;
  auto instanced = mesh_product(model, 100, 1.0, OpeningMap{}, cache);
  auto shared = mesh_product(model, 110, 1.0, OpeningMap{}, cache);
  ASSERT_TRUE(instanced.has_value());
  ASSERT_TRUE(shared.has_value());
  // Four instances and a second product: one read of the shell.
  EXPECT_EQ(cache.reuse().shell_reads(), 1u);

  // The same items meshed one by one outside any product read the store
  // each time: the reference for what the cached path must give.
  for (auto [product, items] : {std::pair{100, std::vector<uint64_t>{61, 62, 63, 64}},
                                std::pair{110, std::vector<uint64_t>{40}}}) {
    SCOPED_TRACE(product);
    ProductMesh fresh;
    for (uint64_t item : items) mesh_item(model, item, 0, Transform{}, false, fresh);
    expect_same_mesh(product == 100 ? *instanced : *shared, fresh);
  }
  // A cube with a holed top face: 5 quads and 8 triangles round the hole.
  EXPECT_EQ(shared->index_count(), 3u * (5 * 2 + 8));
  EXPECT_EQ(instanced->index_count(), 4 * shared->index_count());
}

TEST(Reuse, EachBatchReadsAfresh) {
  auto model = parse_data(kInstanced);
  for (int batch = 0; batch < 2; ++batch) {
    PlacementCache cache;
    ASSERT_TRUE(mesh_product(model, 100, 1.0, OpeningMap{}, cache).has_value());
    EXPECT_EQ(cache.reuse().shell_reads(), 1u);
  }
}

// One product #100 whose body is item #70, written after kCube's entities.
std::string product_with(const std::string& item_lines) {
  return kCube + item_lines +
         "#98=IFCSHAPEREPRESENTATION($,'Body','Body',(#70));#99=IFCPRODUCTDEFINITIONSHAPE($,$,(#98));"
         "#100=IFCBUILDINGELEMENTPROXY('a',$,$,$,$,#3,#99,$,$);";
}

TEST(Closedness, ItemRunsTellClosedSolidsFromOpenSurfaces) {
  const std::string extrusion =
      "#71=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,1.,1.);#72=IFCDIRECTION((0.,0.,1.));"
      "#73=IFCEXTRUDEDAREASOLID(#71,#2,#72,1.);";
  const std::string points =
      "#75=IFCCARTESIANPOINTLIST3D(((0.,0.,0.),(1.,0.,0.),(0.,1.,0.),(0.,0.,1.)));";
  const std::string tetrahedron = "((1,3,2),(1,2,4),(2,3,4),(3,1,4))";
  struct Case {
    const char* name;
    std::string item;
    bool closed;
  };
  const std::vector<Case> cases = {
      {"extrusion", extrusion + "#70=IFCMAPPEDITEM(#81,#82);#80=IFCSHAPEREPRESENTATION($,'Body','x',(#73));"
                                "#81=IFCREPRESENTATIONMAP(#2,#80);"
                                "#82=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#1,1.,$);",
       true},
      {"faceted brep", "#70=IFCMAPPEDITEM(#81,#82);#80=IFCSHAPEREPRESENTATION($,'Body','x',(#40));"
                       "#81=IFCREPRESENTATIONMAP(#2,#80);"
                       "#82=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#1,1.,$);",
       true},
      {"closed shell in a surface model", "#70=IFCSHELLBASEDSURFACEMODEL((#39));", false},
      {"open shell", "#69=IFCOPENSHELL((#30,#32));#70=IFCSHELLBASEDSURFACEMODEL((#69));", false},
      {"face based surface", "#69=IFCCONNECTEDFACESET((#30,#32));#70=IFCFACEBASEDSURFACEMODEL((#69));",
       false},
      {"face set marked closed",
       points + "#70=IFCTRIANGULATEDFACESET(#75,$,.T.," + tetrahedron + ",$);", true},
      {"face set marked open",
       points + "#70=IFCTRIANGULATEDFACESET(#75,$,.F.," + tetrahedron + ",$);", false},
      {"face set not saying", points + "#70=IFCTRIANGULATEDFACESET(#75,$,$," + tetrahedron + ",$);",
       false},
      {"polygonal face set marked closed",
       points + "#76=IFCINDEXEDPOLYGONALFACE((1,3,2));#77=IFCINDEXEDPOLYGONALFACE((1,2,4));"
                "#78=IFCINDEXEDPOLYGONALFACE((2,3,4));#79=IFCINDEXEDPOLYGONALFACE((3,1,4));"
                "#70=IFCPOLYGONALFACESET(#75,.T.,(#76,#77,#78,#79),$);",
       true},
      {"clipped extrusion",
       extrusion + "#83=IFCCARTESIANPOINT((0.,0.,0.5));#84=IFCAXIS2PLACEMENT3D(#83,$,$);"
                   "#85=IFCPLANE(#84);#74=IFCHALFSPACESOLID(#85,.F.);"
                   "#70=IFCBOOLEANCLIPPINGRESULT(.DIFFERENCE.,#73,#74);",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = parse_data(product_with(c.item));
    PlacementCache cache;
    auto mesh = mesh_product(model, 100, 1.0, OpeningMap{}, cache);
    ASSERT_TRUE(mesh.has_value());
    ASSERT_FALSE(mesh->item_runs.empty());
    for (const ItemRun& run : mesh->item_runs) EXPECT_EQ(run.closed, c.closed);
  }
}

TEST(OutlineBudget, AnOutlinePastItLeavesTheProductUndrawnAndFlagged) {
  // Loops and faces that name the same few points over and over: the count
  // of points written is what the budget looks at, before anything is read.
  auto many = [](const std::string& point, uint64_t count) {
    std::string out;
    out.reserve(count * (point.size() + 1));
    for (uint64_t i = 0; i < count; ++i) out += (i ? "," : "") + point;
    return out;
  };
  // A profile's outline is counted once read, so its points must differ: a
  // zigzag.
  auto zigzag = [](uint64_t count) {
    std::string out;
    for (uint64_t i = 0; i < count; ++i) {
      out += (i ? ",(" : "(") + std::to_string(i) + (i % 2 ? ".,1.)" : ".,0.)");
    }
    return out;
  };
  const uint64_t over = kMaxOutlinePoints + 1;
  struct Case {
    const char* name;
    std::string item;
  };
  const std::vector<Case> cases = {
      {"brep face", "#69=IFCPOLYLOOP((" + many("#11", over) +
                        "));#66=IFCFACEOUTERBOUND(#69,.T.);#68=IFCFACE((#66));#67=IFCCLOSEDSHELL((#68,#30));"
                        "#70=IFCFACETEDBREP(#67);"},
      {"polygonal face",
       "#75=IFCCARTESIANPOINTLIST3D(((0.,0.,0.),(1.,0.,0.),(0.,1.,0.)));"
       "#76=IFCINDEXEDPOLYGONALFACE((" + many("1", over) + "));#77=IFCINDEXEDPOLYGONALFACE((1,2,3));"
       "#70=IFCPOLYGONALFACESET(#75,.F.,(#77,#76),$);"},
      {"profile", "#65=IFCCARTESIANPOINTLIST2D((" + zigzag(over) +
                      "));#71=IFCINDEXEDPOLYCURVE(#65,$,$);"
                      "#72=IFCARBITRARYCLOSEDPROFILEDEF(.AREA.,$,#71);"
                      "#73=IFCDIRECTION((0.,0.,1.));#70=IFCEXTRUDEDAREASOLID(#72,#2,#73,1.);"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = parse_data(product_with(c.item));
    PlacementCache cache;
    // Twice in one batch: what was read once still counts on every use.
    for (int use = 0; use < 2; ++use) {
      bool over_budget = false;
      auto mesh = mesh_product_budgeted(model, 100, 1.0, OpeningMap{}, cache, over_budget);
      EXPECT_FALSE(mesh.has_value());
      EXPECT_TRUE(over_budget);
    }
  }
}

// Four products #200-#203 at awkward placements share one shape #150: an
// extrusion of a hollow rectangle (#120, holes in its caps) and a mapped
// item #131 of map #128 (a circle extrusion #121 and the holed cube #40).
// Product #210 places the same map through its own mirroring mapped item.
std::string shared_shapes() {
  std::string text = kCube +
      "#101=IFCDIRECTION((0.,0.,1.));#102=IFCDIRECTION((0.6,0.8,0.));"
      "#110=IFCRECTANGLEHOLLOWPROFILEDEF(.AREA.,$,$,2.5,1.5,0.2,$,$);"
      "#111=IFCCIRCLEPROFILEDEF(.AREA.,$,$,0.3);"
      "#112=IFCCARTESIANPOINT((0.1,0.2,0.3));#113=IFCAXIS2PLACEMENT3D(#112,#101,#102);"
      "#120=IFCEXTRUDEDAREASOLID(#110,#113,#101,2.75);"
      "#121=IFCEXTRUDEDAREASOLID(#111,$,#102,1.25);"
      "#127=IFCSHAPEREPRESENTATION($,'Body','x',(#121,#40));#128=IFCREPRESENTATIONMAP(#113,#127);"
      "#129=IFCCARTESIANTRANSFORMATIONOPERATOR3D(#102,$,#112,1.5,$);"
      "#130=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#1,1.,IFCDIRECTION((0.,0.,-1.)));"
      "#131=IFCMAPPEDITEM(#128,#129);#132=IFCMAPPEDITEM(#128,#130);"
      "#149=IFCSHAPEREPRESENTATION($,'Body','x',(#120,#131));#150=IFCPRODUCTDEFINITIONSHAPE($,$,(#149));"
      "#209=IFCSHAPEREPRESENTATION($,'Body','x',(#132));#211=IFCPRODUCTDEFINITIONSHAPE($,$,(#209));";
  const char* origins[] = {"(12345.678,-987.125,3.5)", "(0.1,0.7,-0.3)", "(-4.4e-3,1.e7,2.2)",
                           "(98765.4321,12.34567,0.)"};
  const char* axes[] = {"(0.6,0.8,0.)", "(1.,0.,0.)", "(0.28,-0.96,0.)", "(-0.7071067811865476,0.7071067811865476,0.)"};
  for (int i = 0; i < 4; ++i) {
    const std::string n = std::to_string(160 + 4 * i);
    text += "#" + n + "=IFCCARTESIANPOINT(" + origins[i] + ");#" + std::to_string(161 + 4 * i) +
            "=IFCAXIS2PLACEMENT3D(#" + n + ",#101,IFCDIRECTION(" + axes[i] + "));#" +
            std::to_string(162 + 4 * i) + "=IFCLOCALPLACEMENT($,#" + std::to_string(161 + 4 * i) + ");" +
            "#" + std::to_string(200 + i) + "=IFCBUILDINGELEMENTPROXY('p',$,$,$,$,#" +
            std::to_string(162 + 4 * i) + ",#150,$,$);";
  }
  return text + "#210=IFCBUILDINGELEMENTPROXY('q',$,$,$,$,#166,#211,$,$);";
}

TEST(Reuse, SharedShapesAreReadOnceAndDrawnBitForBitAsAlone) {
  auto model = parse_data(shared_shapes());
  const std::vector<uint64_t> products = {200, 201, 202, 203, 210};
  PlacementCache cache;
  std::vector<ProductMesh> batch;
  for (uint64_t id : products) {
    auto mesh = mesh_product(model, id, 1.0, OpeningMap{}, cache);
    ASSERT_TRUE(mesh.has_value()) << id;
    batch.push_back(std::move(*mesh));
  }
  const ReuseCache& reuse = cache.reuse();
  EXPECT_EQ(reuse.representation_reads(), 2u);  // #150 for four products, #211
  EXPECT_EQ(reuse.extrusion_reads(), 2u);       // #120, and #121 under both mapped items
  EXPECT_EQ(reuse.outline_reads(), 2u);
  EXPECT_EQ(reuse.mapped_reads(), 2u);
  EXPECT_EQ(reuse.shell_reads(), 1u);

  // The reference: every item meshed alone at the product's placement,
  // outside any batch, so read from the store each time.
  for (size_t k = 0; k < products.size(); ++k) {
    SCOPED_TRACE(products[k]);
    PlacementCache fresh_cache;
    auto placement = resolve_object_placement(model, products[k], fresh_cache);
    ASSERT_TRUE(placement.ok());
    ProductMesh alone;
    for (uint64_t item : products[k] == 210 ? std::vector<uint64_t>{132} : std::vector<uint64_t>{120, 131}) {
      mesh_item(model, item, 0, *placement, false, alone);
    }
    ASSERT_GT(alone.index_count(), 0u);
    expect_same_mesh(batch[k], alone);
  }
}

}  // namespace
}  // namespace quarnix::geometry

namespace quarnix::geometry {
namespace {

// Measuring for the plan: counts, positions, normals, item runs and cut
// reports are the real mesh's; only the corners the triangles join may
// differ, and never under a boolean cut.
TEST(CountsOnly, MeasuresEveryProductAsItsRealMesh) {
  const std::string clipped =
      "#71=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,1.,1.);#72=IFCDIRECTION((0.,0.,1.));"
      "#73=IFCEXTRUDEDAREASOLID(#71,#2,#72,1.);"
      "#83=IFCCARTESIANPOINT((0.,0.,0.5));#84=IFCAXIS2PLACEMENT3D(#83,$,$);"
      "#85=IFCPLANE(#84);#74=IFCHALFSPACESOLID(#85,.F.);"
      "#70=IFCBOOLEANCLIPPINGRESULT(.DIFFERENCE.,#73,#74);";
  struct Case {
    const char* name;
    std::string text;
    std::vector<uint64_t> products;
    bool same_triangles;  // a boolean result's triangles are always real
  };
  const std::vector<Case> cases = {
      {"shared shapes", shared_shapes(), {200, 201, 202, 203, 210}, false},
      {"instanced brep", kInstanced, {100, 110}, false},
      {"clipped extrusion", product_with(clipped), {100}, true},
  };
  for (const Case& c : cases) {
    auto model = parse_data(c.text);
    PlacementCache measure_cache, real_cache;
    for (uint64_t id : c.products) {
      SCOPED_TRACE(std::string(c.name) + " #" + std::to_string(id));
      bool over = false;
      auto measured = mesh_product_budgeted(model, id, 304.8, OpeningMap{}, measure_cache, over, true);
      auto real = mesh_product_budgeted(model, id, 304.8, OpeningMap{}, real_cache, over, false);
      ASSERT_TRUE(measured.has_value() && real.has_value());
      EXPECT_EQ(measured->positions, real->positions);
      EXPECT_EQ(measured->normals, real->normals);
      ASSERT_EQ(measured->index_count(), real->index_count());
      for (uint32_t index : measured->indices) {
        ASSERT_LT(index, measured->vertex_count());
      }
      if (c.same_triangles) {
        EXPECT_EQ(measured->indices, real->indices);
      }
      ASSERT_EQ(measured->item_runs.size(), real->item_runs.size());
      for (size_t k = 0; k < real->item_runs.size(); ++k) {
        const ItemRun &a = measured->item_runs[k], &b = real->item_runs[k];
        EXPECT_TRUE(a.first_index == b.first_index && a.item == b.item && a.mapped == b.mapped &&
                    a.closed == b.closed);
      }
      EXPECT_EQ(measured->cuts.booleans, real->cuts.booleans);
      EXPECT_EQ(measured->cuts.booleans_cut, real->cuts.booleans_cut);
    }
  }
}

}  // namespace
}  // namespace quarnix::geometry
