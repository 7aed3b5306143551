// Work budgets: mapped-item instances are counted before meshing, so a body
// that would expand to billions of instances answers at once, undrawn and
// flagged, while one at the limit is still drawn.
#include "geometry/budget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ifc_text.h"

namespace quarnix::geometry {
namespace {

using testing::parse_data;

// #6 a unit box, #8 a polyline (draws nothing), #7 the identity mapping.
const std::string kBase =
    "#1=IFCCARTESIANPOINT((0.,0.,0.));#2=IFCAXIS2PLACEMENT3D(#1,$,$);#3=IFCLOCALPLACEMENT($,#2);"
    "#4=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,1.,1.);#5=IFCDIRECTION((0.,0.,1.));"
    "#6=IFCEXTRUDEDAREASOLID(#4,#2,#5,1.);#7=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#1,1.,$);"
    "#9=IFCCARTESIANPOINT((1.,0.,0.));#8=IFCPOLYLINE((#1,#9));";

std::string repeated(const std::string& item, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += (i ? "," : "") + item;
  return out;
}

// A wall #100 whose body holds `fanouts[0]` copies of mapped item #202 and
// then `top`; mapped item #(202 + 3k) places representation #(200 + 3k),
// which holds `fanouts[k + 1]` copies of the next mapped item, or `leaf`
// at the bottom.
std::string chain(const std::vector<int>& fanouts, const std::string& leaf,
                  const std::string& top = "") {
  std::string data = kBase;
  const int n = static_cast<int>(fanouts.size());
  for (int k = 0; k < n; ++k) {
    const int rep = 200 + 3 * k;
    std::string items = k + 1 < n ? repeated("#" + std::to_string(rep + 5), fanouts[k + 1]) : leaf;
    data += "#" + std::to_string(rep) + "=IFCSHAPEREPRESENTATION($,'Body','Brep',(" + items + "));";
    data += "#" + std::to_string(rep + 1) + "=IFCREPRESENTATIONMAP(#2,#" + std::to_string(rep) + ");";
    data += "#" + std::to_string(rep + 2) + "=IFCMAPPEDITEM(#" + std::to_string(rep + 1) + ",#7);";
  }
  std::string body = repeated("#202", fanouts.front());
  if (!top.empty()) body += "," + top;
  return data + "#98=IFCSHAPEREPRESENTATION($,'Body','MappedRepresentation',(" + body + "));" +
         "#99=IFCPRODUCTDEFINITIONSHAPE($,$,(#98));#100=IFCWALL('g',$,$,$,$,#3,#99,$,$);";
}

// A representation map whose representation places itself through #202
// `copies` times, beside a box: the mesher cuts such a cycle off by depth.
std::string cycle(int copies) {
  return kBase + "#200=IFCSHAPEREPRESENTATION($,'Body','Brep',(" + repeated("#202", copies) +
         ",#6));#201=IFCREPRESENTATIONMAP(#2,#200);#202=IFCMAPPEDITEM(#201,#7);"
         "#98=IFCSHAPEREPRESENTATION($,'Body','MappedRepresentation',(#202));"
         "#99=IFCPRODUCTDEFINITIONSHAPE($,$,(#98));#100=IFCWALL('g',$,$,$,$,#3,#99,$,$);";
}

TEST(Budget, MappedInstancesDecideWhetherAProductIsDrawn) {
  struct Case {
    const char* name;
    std::string data;
    uint64_t instances;  // kMaxProductMappedInstances + 1 when over
    bool drawn;
  };
  const uint64_t over = kMaxProductMappedInstances + 1;
  const std::vector<Case> cases = {
      // 1,000 + 1,000 x 99: exactly the limit, a box beside them to draw.
      {"at the limit", chain({1000, 99}, "#8", "#6"), 100'000, true},
      {"just over the limit", chain({1000, 100}, "#8", "#6"), over, false},
      {"two per level, forty levels", chain(std::vector<int>(40, 2), "#6"), over, false},
      // Each copy is drawn down to the depth cut-off: 32 instances.
      {"cycle placing itself once", cycle(1), 32, true},
      {"cycle placing itself twice", cycle(2), over, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = parse_data(c.data);
    auto items = representation_items(model, 99);
    ASSERT_TRUE(items.has_value());
    EXPECT_EQ(mapped_instance_count(model, *items), c.instances);

    PlacementCache cache;
    bool over_budget = true;
    auto mesh = mesh_product_budgeted(model, 100, 1.0, OpeningMap{}, cache, over_budget);
    EXPECT_EQ(mesh.has_value(), c.drawn);
    EXPECT_EQ(over_budget, !c.drawn);
  }
}

TEST(Budget, CycleOnceDrawsEveryCopyAsBefore) {
  auto model = parse_data(cycle(1));
  PlacementCache cache;
  auto mesh = mesh_product(model, 100, 1.0, OpeningMap{}, cache);
  ASSERT_TRUE(mesh.has_value());
  EXPECT_EQ(mesh->index_count(), 32u * 12 * 3);  // 32 boxes of 12 triangles
}

TEST(Budget, CountSaturatesJustAboveTheCap) {
  auto model = parse_data(chain({2, 2}, "#6"));  // 2 + 4 instances
  auto items = representation_items(model, 99);
  ASSERT_TRUE(items.has_value());
  EXPECT_EQ(mapped_instance_count(model, *items, 6), 6u);
  EXPECT_EQ(mapped_instance_count(model, *items, 5), 6u);
  EXPECT_EQ(mapped_instance_count(model, *items, 1), 2u);
}

}  // namespace
}  // namespace quarnix::geometry
