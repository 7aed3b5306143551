// The meshes a planning pass keeps for the chunks: which it keeps, how the
// budget bounds them, and which bodies the plan meshes exactly to keep them.
#include "interpret/mesh_cache.h"

#include <gtest/gtest.h>

#include <string>

#include "geometry/placement.h"
#include "geometry/reuse.h"
#include "interpret/plan.h"
#include "model_text.h"

namespace quarnix::interpret {
namespace {

using geometry::ProductMesh;

// A mesh of `triangles` separate triangles; `cut` marks it as having had an
// opening.
ProductMesh mesh_of(uint32_t triangles, bool cut, double tag = 0) {
  ProductMesh mesh;
  for (uint32_t i = 0; i < 3 * triangles; ++i) {
    mesh.positions.insert(mesh.positions.end(), {tag, double(i), 0.0});
    mesh.normals.insert(mesh.normals.end(), {0.f, 0.f, 1.f});
    mesh.indices.push_back(i);
  }
  mesh.item_runs.push_back({0, 7, 0, true});
  if (cut) {
    mesh.cuts.openings = 1;
    mesh.cuts.openings_cut = 1;
  }
  return mesh;
}

TEST(ProductMeshCache, KeepsCutMeshesAndHandsEachOutOnce) {
  ProductMeshCache cache;
  ProductMesh boolean = mesh_of(2, false, 3);
  boolean.cuts.booleans = 1;  // a boolean result counts as a cut, computed or not
  const ProductMesh expected = boolean;
  cache.offer(0, mesh_of(2, false));
  cache.offer(1, std::move(boolean));
  cache.offer(2, mesh_of(1, true));
  EXPECT_EQ(cache.product_count(), 2u);
  EXPECT_EQ(cache.bytes(), ProductMeshCache::mesh_bytes(expected) +
                               ProductMeshCache::mesh_bytes(mesh_of(1, true)));

  EXPECT_FALSE(cache.take(0));  // plain: never kept
  auto taken = cache.take(1);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->positions, expected.positions);
  EXPECT_EQ(taken->normals, expected.normals);
  EXPECT_EQ(taken->indices, expected.indices);
  EXPECT_EQ(taken->item_runs.size(), 1u);
  EXPECT_EQ(taken->cuts.booleans, 1u);
  EXPECT_FALSE(cache.take(1));  // handed out once
  EXPECT_EQ(cache.reuse_count(), 1u);
  EXPECT_EQ(cache.product_count(), 1u);
  EXPECT_EQ(cache.bytes(), ProductMeshCache::mesh_bytes(mesh_of(1, true)));
}

TEST(ProductMeshCache, PastTheBudgetTheOldestGoFirst) {
  const uint64_t one = ProductMeshCache::mesh_bytes(mesh_of(4, true));
  // Room for two and a half meshes.
  ProductMeshCache cache(2 * one + one / 2);
  for (uint32_t i = 0; i < 3; ++i) cache.offer(i, mesh_of(4, true, i));
  EXPECT_EQ(cache.product_count(), 2u);
  EXPECT_LE(cache.bytes(), cache.budget_bytes());
  EXPECT_FALSE(cache.take(0));
  ASSERT_TRUE(cache.take(1));

  // A mesh larger than the whole budget is not kept and pushes nothing out.
  cache.offer(3, mesh_of(40, true));
  EXPECT_FALSE(cache.take(3));
  EXPECT_TRUE(cache.take(2));
  EXPECT_EQ(cache.bytes(), 0u);

  // With no budget nothing is kept, and the plan is told so.
  ProductMeshCache none(0);
  EXPECT_FALSE(none.keeps());
  none.offer(0, mesh_of(1, true));
  EXPECT_EQ(none.product_count(), 0u);
}

// Products whose meshing runs the boolean kernel, found without meshing.
TEST(BooleanBodies, FollowMappedItemsAndCsgTrees) {
  const std::string solid =
      "#1=IFCCARTESIANPOINT((0.,0.,0.));#2=IFCAXIS2PLACEMENT3D(#1,$,$);#3=IFCLOCALPLACEMENT($,#2);"
      "#4=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,1.,1.);#5=IFCEXTRUDEDAREASOLID(#4,$,$,1.);"
      "#6=IFCBLOCK(#2,1.,1.,1.);#7=IFCBOOLEANRESULT(.DIFFERENCE.,#5,#6);"
      "#8=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#1,$,$);";
  // Each case's body items, and the representations and maps it needs.
  const struct {
    const char* name;
    std::string data;
    bool expected;
  } cases[] = {
      {"an extrusion", "#20=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#5));", false},
      {"a boolean result beside an extrusion", "#20=IFCSHAPEREPRESENTATION($,'Body','CSG',(#5,#7));", true},
      {"a clipping",
       "#10=IFCBOOLEANCLIPPINGRESULT(.DIFFERENCE.,#5,#6);#20=IFCSHAPEREPRESENTATION($,'Body','Clipping',(#10));",
       true},
      {"a CSG solid over a boolean result", "#10=IFCCSGSOLID(#7);#20=IFCSHAPEREPRESENTATION($,'Body','CSG',(#10));",
       true},
      {"a CSG solid over a primitive", "#10=IFCCSGSOLID(#6);#20=IFCSHAPEREPRESENTATION($,'Body','CSG',(#10));",
       false},
      {"a boolean result two mapped items down",
       "#10=IFCSHAPEREPRESENTATION($,'Body','CSG',(#7));#11=IFCREPRESENTATIONMAP(#2,#10);"
       "#12=IFCMAPPEDITEM(#11,#8);#13=IFCSHAPEREPRESENTATION($,'Body','MappedRepresentation',(#12));"
       "#14=IFCREPRESENTATIONMAP(#2,#13);#15=IFCMAPPEDITEM(#14,#8);"
       "#20=IFCSHAPEREPRESENTATION($,'Body','MappedRepresentation',(#15));",
       true},
      {"a mapped item that maps itself",
       "#10=IFCSHAPEREPRESENTATION($,'Body','MappedRepresentation',(#5,#12));#11=IFCREPRESENTATIONMAP(#2,#10);"
       "#12=IFCMAPPEDITEM(#11,#8);#20=IFCSHAPEREPRESENTATION($,'Body','MappedRepresentation',(#12));",
       false},
      {"a boolean result only in an axis beside a body",
       "#19=IFCSHAPEREPRESENTATION($,'Axis','Curve2D',(#7));#20=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#5));",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const spf::SpfModel model = testing::parse_data(
        solid + c.data + "#21=IFCPRODUCTDEFINITIONSHAPE($,$,(" +
        (c.data.find("#19=") != std::string::npos ? "#19," : "") +
        "#20));#30=IFCWALL('0000000000000000000030',$,$,$,$,#3,#21,$,$);"
        "#31=IFCWALL('0000000000000000000031',$,$,$,$,#3,#21,$,$);");
    geometry::PlacementCache batch;
    EXPECT_EQ(BooleanBodies().has_boolean(model, *model.entity(30)), c.expected);
    // A second product of the same shape gets the answer the first did.
    BooleanBodies shared;
    EXPECT_EQ(shared.has_boolean(model, *model.entity(30), &batch), c.expected);
    EXPECT_EQ(shared.has_boolean(model, *model.entity(31), &batch), c.expected);
  }
}

}  // namespace
}  // namespace quarnix::interpret
