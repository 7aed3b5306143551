/*
 * Checks how a drawn run gets its colour: unit components become bytes, class names give default
 * colours, and a StyleIndex searches from item style through material to class. The models are
 * short instance texts, parsed first and then indexed, and run_colour is asked about a product and
 * a run. In a run the second field is the item and the third the mapped item it was drawn through,
 * with 0 for none. Most expected defaults are taken from class_colour itself, so these cases check
 * which class was chosen and not its exact shade.
 */
#include "interpret/styles.h"

#include <gtest/gtest.h>

#include <limits>

#include "interpret/tests/model_text.h"

namespace quarnix::interpret {
namespace {

TEST(Styles, ComponentsRoundAndClampToBytes) {
  struct Case {
    // The fourth number is transparency, not opacity, so alpha runs the other way: 0.0 gives 255
    // and 1.0 gives 0.
    double r, g, b, t;
    Rgba expected;
  };
  // Components are scaled by 255: 0.2 gives 51 and 0.5 gives 127.5, hence 128. Out-of-range values
  // go to the nearest end, so 1.5 becomes 255, -0.5 becomes 0, and a transparency of -3.0 is fully
  // opaque.
  const Case cases[] = {
      {1.0, 0.0, 0.5, 0.0, {255, 0, 128, 255}},
      {0.2, 0.4, 0.6, 0.5, {51, 102, 153, 128}},  // 127.5 rounds up
      {1.5, -0.5, 0.0, 1.0, {255, 0, 0, 0}},
      {0.0, 0.0, 0.0, -3.0, {0, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    auto rgba = rgba_from_unit(c.r, c.g, c.b, c.t);
    ASSERT_TRUE(rgba.has_value());
    EXPECT_EQ(*rgba, c.expected) << c.r << " " << c.g << " " << c.b << " " << c.t;
  }
  // Finite values are clamped, but one NaN or infinite component, even the transparency, makes the
  // whole colour absent.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(rgba_from_unit(nan, 0, 0, 0).has_value());
  EXPECT_FALSE(rgba_from_unit(0, 0, 0, std::numeric_limits<double>::infinity()).has_value());
}

// Items #100.. and products #200.. coloured every way a file can colour
// them. Colours: #10 red (IFC4 surface style, half transparent rendering),
// #20 green (older assignment form, shading without transparency), #30 blue
// and #40 yellow only through materials.
constexpr std::string_view kStyledModel = R"(
#10=IFCCOLOURRGB($,1.,0.,0.);
#11=IFCSURFACESTYLERENDERING(#10,0.5,$,$,$,$,$,$,.NOTDEFINED.);
#12=IFCSURFACESTYLE('red',.BOTH.,(#11));
#20=IFCCOLOURRGB('green',0.,1.,0.);
#21=IFCSURFACESTYLESHADING(#20);
#22=IFCSURFACESTYLE('green',.POSITIVE.,(#21));
#23=IFCPRESENTATIONSTYLEASSIGNMENT((#22));
#30=IFCCOLOURRGB($,0.,0.,1.);
#31=IFCSURFACESTYLESHADING(#30,0.);
#32=IFCSURFACESTYLE('blue',.BOTH.,(#31));
#40=IFCCOLOURRGB($,1.,1.,0.);
#41=IFCSURFACESTYLERENDERING(#40,$,$,$,$,$,$,$,.NOTDEFINED.);
#42=IFCSURFACESTYLE('yellow',.BOTH.,(#41));
#50=IFCCURVESTYLE('curve',$,$,$,$);
#100=IFCEXTRUDEDAREASOLID($,$,$,1.);
#101=IFCEXTRUDEDAREASOLID($,$,$,1.);
#102=IFCEXTRUDEDAREASOLID($,$,$,1.);
#103=IFCMAPPEDITEM($,$);
#104=IFCBOOLEANRESULT(.DIFFERENCE.,#100,#102);
#105=IFCBOOLEANCLIPPINGRESULT(.DIFFERENCE.,#104,#102);
#106=IFCBOOLEANRESULT(.UNION.,#106,#106);
#107=IFCEXTRUDEDAREASOLID($,$,$,1.);
#110=IFCSTYLEDITEM(#100,(#12),$);
#111=IFCSTYLEDITEM(#101,(#23),'older form');
#112=IFCSTYLEDITEM(#103,(#23),$);
#113=IFCSTYLEDITEM(#107,(#50),$);
#114=IFCSTYLEDITEM(#107,(#12),$);
#120=IFCSTYLEDITEM($,(#32),$);
#121=IFCSTYLEDREPRESENTATION($,'Style','Material',(#120));
#122=IFCSTYLEDITEM($,(#42),$);
#123=IFCSTYLEDREPRESENTATION($,'Style','Material',(#122));
#130=IFCMATERIAL('blue',$,$);
#131=IFCMATERIALDEFINITIONREPRESENTATION($,$,(#121),#130);
#132=IFCMATERIAL('yellow',$,$);
#133=IFCMATERIALDEFINITIONREPRESENTATION($,$,(#123),#132);
#134=IFCMATERIAL('plain',$,$);
#140=IFCMATERIALLAYER(#134,0.1,$,$,$,$,$);
#141=IFCMATERIALLAYER(#132,0.2,$,$,$,$,$);
#142=IFCMATERIALLAYERSET((#140,#141),'wall',$);
#143=IFCMATERIALLAYERSETUSAGE(#142,.AXIS2.,.POSITIVE.,0.,$);
#144=IFCMATERIALCONSTITUENT('frame',$,#134,$,$);
#145=IFCMATERIALCONSTITUENT('glass',$,#130,$,$);
#146=IFCMATERIALCONSTITUENTSET('window',$,(#144,#145));
#147=IFCMATERIALLIST((#134,#132));
#200=IFCBUILDINGELEMENTPROXY('p200',$,$,$,$,$,$,$,$);
#201=IFCWALL('p201',$,$,$,$,$,$,$,.STANDARD.);
#202=IFCDOOR('p202',$,$,$,$,$,$,$,$,$,$,$,$);
#203=IFCWINDOW('p203',$,$,$,$,$,$,$,$,$,$,$,$);
#204=IFCSLAB('p204',$,$,$,$,$,$,$,.ROOF.);
#205=IFCMEMBER('p205',$,$,$,$,$,$,$,$);
#206=IFCPLATE('p206',$,$,$,$,$,$,$,.CURTAIN_PANEL.);
#207=IFCBEAM('p207',$,$,$,$,$,$,$,$);
#300=IFCDOORTYPE('t300',$,$,$,$,$,$,$,$,.DOOR.,.SINGLE_SWING_LEFT.,$,$);
#310=IFCRELASSOCIATESMATERIAL('r310',$,$,$,(#200),#130);
#311=IFCRELASSOCIATESMATERIAL('r311',$,$,$,(#201),#143);
#312=IFCRELASSOCIATESMATERIAL('r312',$,$,$,(#300),#132);
#313=IFCRELDEFINESBYTYPE('r313',$,$,$,(#202),#300);
#314=IFCRELASSOCIATESMATERIAL('r314',$,$,$,(#205),#146);
#315=IFCRELASSOCIATESMATERIAL('r315',$,$,$,(#207),#147);
#316=IFCRELASSOCIATESMATERIAL('r316',$,$,$,(#206),#134);
)";

TEST(Styles, FirstHitWinsFromItemToMaterialToClass) {
  const spf::SpfModel model = testing::parse_data(kStyledModel);
  const StyleIndex index(model);
  // Red's alpha comes from its transparency of 0.5, which rounds to 128. Green has no transparency
  // parameter and yellow leaves it as $, and both count as opaque.
  const Rgba red{255, 0, 0, 128}, green{0, 255, 0, 255}, blue{0, 0, 255, 255},
      yellow{255, 255, 0, 255};
  struct Case {
    const char* what;
    uint64_t product;
    uint64_t item;
    uint64_t mapped;
    Rgba expected;
  };
  // Product 200 has the blue material, so an item style that is not found shows up as blue instead
  // of passing unnoticed. Item #102 has no style of its own and sends the search on to the mapped
  // item, material or class. For wall 201 the path is usage #143, set #142, then layer #140, whose
  // material has no style, then layer #141, which is yellow: the first styled entry wins, not the
  // first entry. The boolean #106 names itself as operand, so its search must end without a style
  // and fall back to blue.
  const Case cases[] = {
      {"item styled by a surface style", 200, 100, 0, red},
      {"item styled through a style assignment", 200, 101, 0, green},
      {"styled item beside a curve style", 200, 107, 0, red},
      {"unstyled item drawn through a styled mapped item", 200, 102, 103, green},
      {"an item's own style beats its mapped item's", 200, 100, 103, red},
      {"boolean result takes its first operand's", 200, 104, 0, red},
      {"clipping of a boolean, two levels down", 200, 105, 0, red},
      {"boolean whose operand is itself", 200, 106, 0, blue},
      {"product material", 200, 102, 0, blue},
      {"first styled layer of a layer set usage", 201, 102, 0, yellow},
      {"type object's material", 202, 102, 0, yellow},
      {"first styled constituent", 205, 102, 0, blue},
      {"first styled material of a list", 207, 102, 0, yellow},
      {"no item recorded", 200, 0, 0, blue},
      {"window by class", 203, 102, 0, {150, 200, 230, 90}},
      {"roof slab by predefined type", 204, 102, 0, class_colour("IFCROOF", "")},
      {"material without style falls to class", 206, 102, 0, class_colour("IFCWINDOW", "")},
      {"unknown product", 999, 102, 0, class_colour("IFCNOTHING", "")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(index.run_colour(c.product, {0, c.item, c.mapped}), c.expected) << c.what;
  }
  EXPECT_GT(index.memory_bytes(), 0u);
}

// Each kind is compared with the wall only, so two other kinds may share a colour without failing
// here.
TEST(Styles, ClassDefaultsTellCommonKindsApart) {
  const Rgba wall = class_colour("IFCWALLSTANDARDCASE", "");
  const Rgba kinds[] = {class_colour("IFCSLAB", ""),   class_colour("IFCWINDOW", ""),
                        class_colour("IFCDOOR", ""),   class_colour("IFCBEAM", ""),
                        class_colour("IFCROOF", ""),   class_colour("IFCPIPESEGMENT", ""),
                        class_colour("IFCSPACE", ""),  class_colour("IFCBUILDINGELEMENTPROXY", "")};
  for (const Rgba& k : kinds) EXPECT_NE(k, wall);
  EXPECT_EQ(class_colour("IFCWALL", ""), wall);
  EXPECT_LT(class_colour("IFCWINDOW", "").a, 255);
  // The predefined type can override the class: a curtain panel is coloured as a window, while a
  // sheet of the same class stays opaque.
  EXPECT_EQ(class_colour("IFCPLATE", "CURTAIN_PANEL"), class_colour("IFCWINDOW", ""));
  EXPECT_EQ(class_colour("IFCPLATE", "SHEET").a, 255);
}

// Lists that name themselves over and over: each look-up gives up after a
// bounded amount of work and falls back to the class colour.
TEST(Styles, SelfReferringListsEndQuickly) {
  // A limit on depth alone would not do: with 1000 self-references per list, three levels already
  // mean 1000 * 1000 * 1000 visits. The total work has to be bounded.
  std::string many_assignments, many_materials;
  for (int i = 0; i < 1000; ++i) {
    many_assignments += i ? ",#2" : "#2";
    many_materials += i ? ",#4" : "#4";
  }
  const std::string data = "#1=IFCEXTRUDEDAREASOLID($,$,$,1.);\n"
                           "#2=IFCPRESENTATIONSTYLEASSIGNMENT((" + many_assignments + "));\n"
                           "#3=IFCSTYLEDITEM(#1,(#2),$);\n"
                           "#4=IFCMATERIALLIST((" + many_materials + "));\n"
                           "#5=IFCWALL('w',$,$,$,$,$,$,$,$);\n"
                           "#6=IFCRELASSOCIATESMATERIAL('r',$,$,$,(#5),#4);\n";
  const spf::SpfModel model = testing::parse_data(data);
  const StyleIndex index(model);
  // One call goes through both lists: item #1 leads to the assignment #2, which yields no style,
  // then wall #5 leads to the material list #4, which yields none either. No time is measured, so
  // a lost bound would show as a test that does not finish.
  EXPECT_EQ(index.run_colour(5, {0, 1, 0}), class_colour("IFCWALL", ""));
}

}  // namespace
}  // namespace quarnix::interpret
