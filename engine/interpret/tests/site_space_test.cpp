// The site's terrain, rooms and zones are drawn products: which storey's
// chunks take them, what the page learns when one is picked, where the tree
// lists them, and that a room never hides what is inside it.
#include <gtest/gtest.h>

#include <string>

#include "interpret/element_info.h"
#include "interpret/plan.h"
#include "interpret/relation_index.h"
#include "interpret/spatial_tree.h"
#include "interpret/styles.h"
#include "model_text.h"
#include "spf/parser.h"

namespace quarnix::interpret {
namespace {

// A terrain of 24 triangles under a house with two storeys (a foundation
// level at -3 m and the ground floor at 0): the ground floor holds three
// walls and a slab, and aggregates a room with its quantities and a zone.
struct SiteAndSpace {
  spf::SpfModel model;
  MeshPlan plan;
  RelationIndex index;

  SiteAndSpace() {
    const auto bytes = testing::read_file(QUARNIX_SOURCE_DIR "/tests/wasm/fixtures/site-and-space.ifc");
    auto parsed = spf::parse(bytes);
    EXPECT_TRUE(parsed.ok()) << parsed.error();
    model = std::move(parsed.value());
    auto planned = plan_model(model);
    EXPECT_TRUE(planned.ok()) << planned.error();
    plan = std::move(planned.value());
    index = RelationIndex::build(model);
  }

  const PlannedProduct* product(uint64_t express_id) const {
    for (const PlannedProduct& p : plan.products)
      if (p.instance_id == express_id) return &p;
    return nullptr;
  }
};

TEST(SiteAndSpace, PlannedInTheStoreyTheyBelongTo) {
  const SiteAndSpace f;
  struct Case {
    const char* what;
    uint64_t id;
    int64_t level;
    uint32_t vertices;
  };
  // Levels: 1 the foundation (lowest), 2 the ground floor.
  const Case cases[] = {
      {"the site sits under the project: the lowest storey takes it", 20, 1, 20},
      {"the room is aggregated into the ground floor", 60, 2, 24},
      {"the zone is aggregated into the ground floor", 70, 2, 24},
      {"a wall contained in the ground floor, as before", 80, 2, 24},
  };
  for (const Case& c : cases) {
    const PlannedProduct* p = f.product(c.id);
    ASSERT_NE(p, nullptr) << c.what;
    EXPECT_EQ(p->storey_level, c.level) << c.what;
    EXPECT_EQ(p->vertex_count, c.vertices) << c.what;
  }
  EXPECT_EQ(f.plan.products.size(), 7u) << "site, slab, room, zone and three walls";
  // The terrain's box in millimetres: its lowest point is 0.2 m under the
  // floor, its highest 2.2 m over it.
  ASSERT_TRUE(f.product(20)->bounding_box.has_value());
  const auto& box = *f.product(20)->bounding_box;
  EXPECT_DOUBLE_EQ(box[2], -200.0);
  EXPECT_DOUBLE_EQ(box[5], 2200.0);
}

TEST(SiteAndSpace, PickedRoomListsItsAreaAndVolume) {
  const SiteAndSpace f;
  const PlannedProduct* room = f.product(60);
  ASSERT_NE(room, nullptr);
  const std::string info = element_info_json(f.model, f.plan, f.index, room->instance_index);
  EXPECT_NE(info.find(R"("class":"IfcSpace","global_id":"0yH3nL8bT1Fr6Qx2Kd9Wm4","name":"R1")"),
            std::string::npos)
      << info;
  EXPECT_NE(info.find(R"("storey":{"express_id":41,"class":"IfcBuildingStorey","name":"Ground floor"})"),
            std::string::npos)
      << info;
  EXPECT_NE(info.find(R"({"name":"BaseQuantities","source":"instance","kind":"quantities","properties":[)"
                      R"({"name":"NetFloorArea","value":24.0,"type":"IfcQuantityArea","unit":"m²"},)"
                      R"({"name":"GrossVolume","value":67.2,"type":"IfcQuantityVolume","unit":"m³"},)"
                      R"({"name":"Height","value":2.8,"type":"IfcQuantityLength","unit":"m"}]})"),
            std::string::npos)
      << info;
}

TEST(SiteAndSpace, TreeListsTheRoomUnderItsStoreyAsADrawnElement) {
  const SiteAndSpace f;
  const std::string tree = spatial_tree_json(f.model, f.plan, f.index);
  const std::string site = R"({"express_id":20,"class":"IfcSite","name":"Hillside","instance_index":)" +
                           std::to_string(f.product(20)->instance_index);
  const std::string room = R"({"express_id":60,"class":"IfcSpace","name":"R1","instance_index":)" +
                           std::to_string(f.product(60)->instance_index);
  const size_t ground = tree.find(R"("name":"Ground floor")");
  ASSERT_NE(ground, std::string::npos) << tree;
  EXPECT_EQ(tree.find(site), tree.find("{\"express_id\":20")) << tree;
  EXPECT_GT(tree.find(room), ground) << tree;
  EXPECT_EQ(tree.find(R"("uncontained":[])"), tree.size() - 17) << "every drawn product is reached: " << tree;
}

TEST(SiteAndSpace, RoomsAndZonesAreSeeThroughWhateverTheirStyle) {
  // A room styled opaque red keeps its hue but not its opacity; a styled
  // wall is as the file says; unstyled rooms, zones and sites take their
  // class colours, see-through for the volumes and opaque for the site.
  const spf::SpfModel model = testing::parse_data(
      "#1=IFCEXTRUDEDAREASOLID($,$,$,1.);\n"
      "#2=IFCCOLOURRGB($,1.,0.,0.);\n"
      "#3=IFCSURFACESTYLERENDERING(#2,0.,$,$,$,$,$,$,.NOTDEFINED.);\n"
      "#4=IFCSURFACESTYLE($,.BOTH.,(#3));\n"
      "#5=IFCSTYLEDITEM(#1,(#4),$);\n"
      "#6=IFCSPACE('s',$,$,$,$,$,$,$,$,$,$);\n"
      "#7=IFCWALL('w',$,$,$,$,$,$,$,$);\n"
      "#8=IFCSPATIALZONE('z',$,$,$,$,$,$,$,$);\n"
      "#9=IFCSITE('t',$,$,$,$,$,$,$,$,$,$,$,$,$);\n");
  const StyleIndex index(model);
  const Rgba room = index.run_colour(6, {0, 1, 0});
  EXPECT_EQ((Rgba{room.r, room.g, room.b, 255}), (Rgba{255, 0, 0, 255}));
  EXPECT_LT(room.a, 128);
  EXPECT_EQ(index.run_colour(7, {0, 1, 0}), (Rgba{255, 0, 0, 255}));
  EXPECT_LT(index.product_colour(6).a, 128);
  EXPECT_LT(index.product_colour(8).a, 128);
  EXPECT_EQ(index.product_colour(9).a, 255);
}

}  // namespace
}  // namespace quarnix::interpret
