/*
 * These tests check how IFC placement text becomes coordinate frames, from single numbers and
 * lists up to the world position of a product. Each test parses a few entities into a model and
 * asks for results by entity id, so the ids in the text and in the calls must agree. Axis
 * placements give one local frame, local and grid placements link such frames to a parent, and
 * resolving a product composes the links from the root down. A PlacementCache passed to the
 * resolver keeps finished placements between calls, so its contents are part of what is tested.
 * Failures are checked as closely as results: by kind and entity id, or by exact message.
 */
#include "geometry/placement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "geometry/mesher.h"
#include "ifc_text.h"

namespace quarnix::geometry {
namespace {

using testing::parse_data;
using testing::ref;

// The tolerance is absolute and holds for each coordinate. Near 3000, adjacent doubles are about
// 4.5e-13 apart, so 1e-12 leaves room for only a couple of rounding steps; the inputs are quarter
// turns and short decimals to stay within that.
void expect_near(Vec3 actual, Vec3 expected, const std::string& label) {
  EXPECT_NEAR(actual.x, expected.x, 1e-12) << label;
  EXPECT_NEAR(actual.y, expected.y, 1e-12) << label;
  EXPECT_NEAR(actual.z, expected.z, 1e-12) << label;
}

// A wrapper, whether a type name or a list, is opened only when it holds exactly one value, and
// nesting is followed: ((4.)) gives 4. Two values, as in (1.,2.) or IFCX(1.,2.), give no number
// rather than the first one.
TEST(ReadNumber, AcceptsRealsIntegersTypedValuesAndSingletonLists) {
  auto model = parse_data(
      "#1=IFCTEST(2.5,3,IFCLENGTHMEASURE(2.5),(2.5),((4.)),'x',.T.,$,*,(1.,2.),#1,IFCX(1.,2.));");
  const spf::Entity* e = model.entity(1);
  ASSERT_NE(e, nullptr);
  struct Case {
    // Position in the parameter list, counted from 0. The entity has twelve parameters, so index
    // 12 lies one past the end and must read as no value.
    size_t index;
    std::optional<double> expected;
  } cases[] = {{0, 2.5},          {1, 3.0},          {2, 2.5},          {3, 2.5},
               {4, 4.0},          {5, std::nullopt}, {6, std::nullopt}, {7, std::nullopt},
               {8, std::nullopt}, {9, std::nullopt}, {10, std::nullopt}, {11, std::nullopt},
               {12, std::nullopt}};
  for (const Case& c : cases) {
    EXPECT_EQ(read_number(model, model.param(*e, c.index)), c.expected) << "parameter " << c.index;
  }
}

// Unusable items are dropped without leaving a gap, so later items move forward:
// (1.,$,2.,'a',IFCREAL(3.)) gives {1, 2, 3}. A caller can't tell from the result where an item
// stood.
TEST(ReadLists, SkipWhatIsNotANumberOrAReference) {
  auto model = parse_data("#1=IFCTEST((1.,$,2.,'a',IFCREAL(3.)),(#1,$,#7,2.),$);");
  const spf::Entity* e = model.entity(1);
  EXPECT_EQ(read_coordinate_list(model, model.param(*e, 0)), (std::vector<double>{1, 2, 3}));
  // Reading collects ids without looking them up: #7 is not defined in the model and is still
  // returned.
  EXPECT_EQ(read_reference_list(model, model.param(*e, 1)), (std::vector<uint64_t>{1, 7}));
  EXPECT_TRUE(read_reference_list(model, model.param(*e, 2)).empty());
  EXPECT_TRUE(read_reference_list(model, model.param(*e, 5)).empty());  // past the end
}

// One IFCAXIS2PLACEMENT3D (#10) per case, with its referenced entities.
struct AxisCase {
  const char* name;
  const char* data;
  // When false, the four expected vectors are ignored and only the failure and its id are
  // compared.
  bool ok;
  Vec3 origin{}, x{}, y{}, z{};
  // The kind and the entity expected to be blamed. The defaults blame the placement #10 itself; a
  // case overrides them when a referenced entity is at fault, as with the point #1 of one
  // coordinate, or when an id is absent, as with #99.
  GeomFailure failure = GeomFailure::Invalid;
  uint64_t failed_id = 10;
};

// The axis gives z, the reference direction loses its part along z and gives x, and y is z cross
// x. With axis (0,0,2) and reference (3,0,1), z is (0,0,1), the reference becomes (3,0,0) and x is
// (1,0,0). A reference of (0,0,-5) leaves nothing after that step, so the placement fails.
// Coordinates go through the list reader, which is why (1.,$,2.) lands at (1,2,0).
TEST(Axis2Placement3D, Table) {
  const AxisCase cases[] = {
      {"defaults at the point", "#1=IFCCARTESIANPOINT((1.,2.,3.));#10=IFCAXIS2PLACEMENT3D(#1,$,$);",
       true, {1, 2, 3}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {"no location", "#10=IFCAXIS2PLACEMENT3D($,$,$);", true, {0, 0, 0}, {1, 0, 0}, {0, 1, 0},
       {0, 0, 1}},
      {"axis and ref direction normalised, ref made orthogonal",
       "#1=IFCCARTESIANPOINT((0.,0.,0.));#2=IFCDIRECTION((0.,0.,2.));#3=IFCDIRECTION((3.,0.,1.));"
       "#10=IFCAXIS2PLACEMENT3D(#1,#2,#3);",
       true, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {"axis along x", "#2=IFCDIRECTION((1.,0.,0.));#3=IFCDIRECTION((0.,1.,0.));"
       "#10=IFCAXIS2PLACEMENT3D($,#2,#3);",
       true, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
      {"two-coordinate location", "#1=IFCCARTESIANPOINT((4.,5.));#10=IFCAXIS2PLACEMENT3D(#1,$,$);",
       true, {4, 5, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {"null between numbers is skipped",
       "#1=IFCCARTESIANPOINT((1.,$,2.));#10=IFCAXIS2PLACEMENT3D(#1,$,$);", true, {1, 2, 0},
       {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {"typed coordinates", "#1=IFCCARTESIANPOINT((IFCLENGTHMEASURE(7.),8,9.));"
       "#10=IFCAXIS2PLACEMENT3D(#1,$,$);",
       true, {7, 8, 9}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {"inline location list", "#10=IFCAXIS2PLACEMENT3D((1.,2.,3.),$,$);", true, {1, 2, 3},
       {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {"zero axis", "#2=IFCDIRECTION((0.,0.,0.));#10=IFCAXIS2PLACEMENT3D($,#2,$);", false},
      {"ref direction parallel to axis",
       "#2=IFCDIRECTION((0.,0.,1.));#3=IFCDIRECTION((0.,0.,-5.));#10=IFCAXIS2PLACEMENT3D($,#2,#3);",
       false},
      {"one-coordinate location", "#1=IFCCARTESIANPOINT((1.));#10=IFCAXIS2PLACEMENT3D(#1,$,$);",
       false, {}, {}, {}, {}, GeomFailure::Invalid, 1},
      {"four-coordinate location",
       "#1=IFCCARTESIANPOINT((1.,2.,3.,4.));#10=IFCAXIS2PLACEMENT3D(#1,$,$);", false, {}, {}, {}, {},
       GeomFailure::Invalid, 1},
      {"inline list of one number", "#10=IFCAXIS2PLACEMENT3D((1.),$,$);", false},
      {"location of the wrong type", "#1=IFCDIRECTION((1.,2.,3.));#10=IFCAXIS2PLACEMENT3D(#1,$,$);",
       false, {}, {}, {}, {}, GeomFailure::Invalid, 1},
      {"dangling location", "#10=IFCAXIS2PLACEMENT3D(#99,$,$);", false, {}, {}, {}, {},
       GeomFailure::NotFound, 99},
      {"unreadable axis is a failure, not a default",
       "#2=IFCDIRECTION(());#10=IFCAXIS2PLACEMENT3D($,#2,$);", false, {}, {}, {}, {},
       GeomFailure::Invalid, 2},
      {"a 2D placement is not a 3D one", "#10=IFCAXIS2PLACEMENT2D($,$);", false},
  };
  for (const AxisCase& c : cases) {
    auto model = parse_data(c.data);
    auto t = axis2_placement_3d(model, 10);
    // This has to be an assertion that stops the test: below, the error is read from a failed
    // result and the frame from a good one, and a mismatch would read the wrong one.
    ASSERT_EQ(t.ok(), c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(t.error().kind, c.failure) << c.name;
      // The id separates similar faults. A bad point entity is blamed as #1, while an inline list
      // of one number has no id of its own and falls to #10. Likewise an unreadable direction is
      // blamed as #2, but a readable one of zero length as #10.
      EXPECT_EQ(t.error().id, c.failed_id) << c.name;
      continue;
    }
    expect_near(t->origin, c.origin, std::string(c.name) + " origin");
    expect_near(t->x, c.x, std::string(c.name) + " x");
    expect_near(t->y, c.y, std::string(c.name) + " y");
    expect_near(t->z, c.z, std::string(c.name) + " z");
  }
  // Here the placement asked for is itself absent, not something it refers to.
  EXPECT_EQ(axis2_placement_3d(parse_data("#1=IFCCARTESIANPOINT((0.,0.,0.));"), 10).error().kind,
            GeomFailure::NotFound);
}

// The direction is normalised whatever its length: (0,5) gives cosine 0 and sine 1, and (-3,-4)
// gives -0.6 and -0.8. Entity #12 points to a direction without coordinates and #13 is a 3D
// placement; both must fail instead of falling back to the default angle.
TEST(Axis2Placement2D, OriginAndAngleOfTheDirection) {
  auto model = parse_data(
      "#1=IFCCARTESIANPOINT((3.,4.));#2=IFCDIRECTION((0.,5.));"
      "#10=IFCAXIS2PLACEMENT2D(#1,#2);#11=IFCAXIS2PLACEMENT2D($,$);"
      "#12=IFCAXIS2PLACEMENT2D(#1,#3);#3=IFCDIRECTION(());#13=IFCAXIS2PLACEMENT3D($,$,$);"
      "#4=IFCDIRECTION((-3.,-4.));#15=IFCAXIS2PLACEMENT2D($,#4);");
  auto p = axis2_placement_2d(model, 10);
  ASSERT_TRUE(p.ok());
  expect_near(p->origin, {3, 4, 0}, "origin");
  // The exact comparison matters, since the cosine of a rounded quarter turn is about 6e-17 and
  // not 0.
  EXPECT_EQ(p->cos_angle, 0.0);  // exactly: taken from the direction, not from atan2
  EXPECT_EQ(p->sin_angle, 1.0);
  auto q = axis2_placement_2d(model, 11);
  ASSERT_TRUE(q.ok());
  expect_near(q->origin, {0, 0, 0}, "default origin");
  EXPECT_EQ(q->cos_angle, 1.0);
  EXPECT_EQ(q->sin_angle, 0.0);
  EXPECT_FALSE(axis2_placement_2d(model, 12).ok());
  EXPECT_FALSE(axis2_placement_2d(model, 13).ok());
  EXPECT_EQ(axis2_placement_2d(model, 14).error().kind, GeomFailure::NotFound);
  auto r = axis2_placement_2d(model, 15);
  ASSERT_TRUE(r.ok());
  // This angle is compared within a few units in the last place, because dividing by the length
  // and going through atan2 may round differently.
  EXPECT_DOUBLE_EQ(r->cos_angle, std::cos(std::atan2(-4.0, -3.0)));
  EXPECT_DOUBLE_EQ(r->sin_angle, std::sin(std::atan2(-4.0, -3.0)));
}

TEST(Transform, ComposeAppliesTheRightOperandFirst) {
  // A: quarter turn about z at (10, 0, 0); B: translation by (1, 0, 0).
  Transform a{{10, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
  Transform b{{1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  // b moves the origin to (1,0,0), a turns that to (0,1,0) and then adds its own origin, giving
  // (10,1,0). In the other order a gives (10,0,0) and b adds 1. The two results differ, so swapped
  // operands can't pass.
  expect_near(apply(compose(a, b), {0, 0, 0}), {10, 1, 0}, "a·b");
  expect_near(apply(compose(b, a), {0, 0, 0}), {11, 0, 0}, "b·a");
  expect_near(rotate(a, {1, 0, 0}), {0, 1, 0}, "rotate ignores the origin");
}

// A chain #1 -> #2 -> ... -> #n of local placements, #n at the root, with
// the product #1000 placed by #1.
std::string chain(int n) {
  // All links share this one identity frame. Its id must stay clear of the links, which take 1 to
  // n.
  std::string s = "#5000=IFCAXIS2PLACEMENT3D($,$,$);";
  for (int i = 1; i <= n; ++i) {
    // Every link names the next id as its parent and the last has none, so a walk from #k visits n
    // - k + 1 placements.
    s += ref(i) + "=IFCLOCALPLACEMENT(" + (i < n ? ref(i + 1) : std::string("$")) + ",#5000);";
  }
  return s;
}

// The limit counts placements visited from the start, not the length of the whole chain: from #3
// in a chain of 70 there are 68 left, which is too many. A cycle is reported at the first
// placement met twice, so the walk 1, 2, 3, 2 names #2 although it started at #1. The last case
// shows that only parent links are checked here, since #99 does not exist.
TEST(ValidatePlacementChain, Messages) {
  struct Case {
    const char* name;
    std::string data;
    uint64_t start;
    const char* message;  // empty: valid
  } cases[] = {
      {"root alone", chain(1), 1, ""},
      {"64 placements are accepted", chain(64), 1, ""},
      {"65 fail, naming the start of the walk", chain(65), 1,
       "placement chain rooted at entity #1 exceeds the maximum supported depth of 64"},
      {"65 from the middle of a longer chain", chain(70), 3,
       "placement chain rooted at entity #3 exceeds the maximum supported depth of 64"},
      {"cycle names the placement met again",
       "#1=IFCLOCALPLACEMENT(#2,$);#2=IFCLOCALPLACEMENT(#1,$);", 1,
       "placement cycle detected at entity #1"},
      {"self cycle", "#7=IFCLOCALPLACEMENT(#7,$);", 7, "placement cycle detected at entity #7"},
      {"cycle entered from outside",
       "#1=IFCLOCALPLACEMENT(#2,$);#2=IFCLOCALPLACEMENT(#3,$);#3=IFCLOCALPLACEMENT(#2,$);", 1,
       "placement cycle detected at entity #2"},
      {"missing parent", "#1=IFCLOCALPLACEMENT(#42,$);", 1, "referenced instance #42 not found"},
      {"missing start", "#1=IFCLOCALPLACEMENT($,$);", 9, "referenced instance #9 not found"},
      {"grid placement parent",
       "#1=IFCLOCALPLACEMENT(#2,$);#2=IFCGRIDPLACEMENT($,$);", 1,
       "entity #2 has invalid or incomplete parameters"},
      {"relative placement is not examined", "#1=IFCLOCALPLACEMENT($,#99);", 1, ""},
  };
  for (const auto& c : cases) {
    auto model = parse_data(c.data);
    Status s = validate_placement_chain(model, c.start);
    if (*c.message == '\0') {
      EXPECT_TRUE(s.ok()) << c.name << ": " << s.error();
    } else {
      EXPECT_FALSE(s.ok()) << c.name;
      // The whole text is compared, so rewording a message in the validator breaks these cases.
      EXPECT_EQ(s.error(), c.message) << c.name;
    }
  }
}

// Both limits meet here: the step after 64 placements would also exceed the depth. The test for a
// repeated placement must therefore come before the depth test, or this would be reported as a
// chain that is too deep.
TEST(ValidatePlacementChain, SixtyFourLongCycleIsReportedAsACycle) {
  // 64 distinct placements whose root points back to the start: the 65th
  // step meets the start again.
  std::string s;
  for (int i = 1; i <= 64; ++i) {
    s += ref(i) + "=IFCLOCALPLACEMENT(" + ref(i == 64 ? 1 : i + 1) + ",$);";
  }
  auto model = parse_data(s);
  EXPECT_EQ(validate_placement_chain(model, 1).error(), "placement cycle detected at entity #1");
}

// The walls differ in their sixth parameter, the placement. #31 has it null, #34 ends before it,
// #32 uses a local placement without a relative frame, and #33 uses one whose frame is 2D.
const char* kPlacedProducts =
    "#1=IFCCARTESIANPOINT((100.,0.,0.));"
    "#2=IFCDIRECTION((0.,0.,1.));#3=IFCDIRECTION((0.,1.,0.));"
    "#4=IFCAXIS2PLACEMENT3D(#1,#2,#3);"           // quarter turn about z, at (100, 0, 0)
    "#5=IFCCARTESIANPOINT((0.,0.,3000.));"
    "#6=IFCAXIS2PLACEMENT3D(#5,$,$);"            // up 3000
    "#7=IFCCARTESIANPOINT((10.,0.,0.));#8=IFCAXIS2PLACEMENT3D(#7,$,$);"
    "#20=IFCLOCALPLACEMENT($,#4);"               // site
    "#21=IFCLOCALPLACEMENT(#20,#6);"             // storey
    "#22=IFCLOCALPLACEMENT(#21,#8);"             // element
    "#23=IFCLOCALPLACEMENT(#21,$);"              // element at the storey origin
    "#24=IFCLOCALPLACEMENT(#21,#9);#9=IFCAXIS2PLACEMENT2D($,$);"
    "#30=IFCWALL('g',$,$,$,$,#22,$,$,$);"
    "#31=IFCWALL('g',$,$,$,$,$,$,$,$);"
    "#32=IFCWALL('g',$,$,$,$,#23,$,$,$);"
    "#33=IFCWALL('g',$,$,$,$,#24,$,$,$);"
    "#34=IFCWALL('g',$,$,$,$);";

// From the inside out, the element's origin goes to (10,0,0), the storey lifts it to (10,0,3000),
// and the site turns it to (0,10,3000) and adds 100 along x, giving (100,10,3000). Composing in
// the wrong order would leave the 10 on the x axis.
TEST(ResolveObjectPlacement, ComposesParentBeforeLocal) {
  auto model = parse_data(kPlacedProducts);
  PlacementCache cache;
  auto t = resolve_object_placement(model, 30, cache);
  ASSERT_TRUE(t.ok());
  // (10, 0, 0) in the element, turned a quarter about z, raised and shifted.
  expect_near(apply(*t, {0, 0, 0}), {100, 10, 3000}, "element origin");
  expect_near(rotate(*t, {1, 0, 0}), {0, 1, 0}, "element x axis");
  EXPECT_EQ(cache.size(), 3u);  // element, storey and site are all cached

  // A placement that is null and one past the end of the parameters both mean the identity, not a
  // failure.
  for (uint64_t id : {31u, 34u}) {
    auto identity = resolve_object_placement(model, id, cache);
    ASSERT_TRUE(identity.ok());
    expect_near(identity->origin, {0, 0, 0}, "no placement");
    expect_near(identity->z, {0, 0, 1}, "no placement");
  }
  auto storey = resolve_object_placement(model, 32, cache);
  ASSERT_TRUE(storey.ok());
  expect_near(storey->origin, {100, 0, 3000}, "no relative placement is the identity");
  // The parents of this placement are sound, and the storey is already cached; the 2D frame alone
  // must fail the product.
  EXPECT_FALSE(resolve_object_placement(model, 33, cache).ok()) << "2D relative placement";
}

// A grid in a placement at (100, 0, 0): U axis #51 along x = 5 running +y,
// V axis #52 along y = 3 running +x (#53 the same line running -x), and
// #54, a U axis along x = 9. Product #100 is placed by #60 = `placement`,
// its shape `shape`.
std::string on_grid(const std::string& placement, const std::string& shape = "$") {
  return "#1=IFCCARTESIANPOINT((100.,0.,0.));#2=IFCAXIS2PLACEMENT3D(#1,$,$);"
         "#3=IFCLOCALPLACEMENT($,#2);"
         "#40=IFCCARTESIANPOINT((5.,-10.));#41=IFCCARTESIANPOINT((5.,10.));"
         "#42=IFCCARTESIANPOINT((-10.,3.));#43=IFCCARTESIANPOINT((10.,3.));"
         "#44=IFCCARTESIANPOINT((9.,-10.));#45=IFCCARTESIANPOINT((9.,10.));"
         "#46=IFCPOLYLINE((#40,#41));#47=IFCPOLYLINE((#42,#43));#48=IFCPOLYLINE((#44,#45));"
         "#51=IFCGRIDAXIS('1',#46,.T.);#52=IFCGRIDAXIS('A',#47,.T.);"
         "#53=IFCGRIDAXIS('B',#47,.F.);#54=IFCGRIDAXIS('2',#48,.T.);"
         "#50=IFCGRID('g',$,$,$,$,#3,$,(#51,#54),(#52,#53),$,$);" +
         placement + "#100=IFCCOLUMN('c',$,$,$,$,#60," + shape + ",$,$);";
}

// Expected origins include the grid's own shift of 100 along x, so axes crossing at (5,3) give
// (105,3,0). Axis #53 runs towards -x, which puts its left side at lower y: an offset of 2 from y
// = 3 gives y = 1. Turning towards another intersection takes the direction between the two
// points, here from (5,3) to (9,3), so x stays (1,0,0).
TEST(ResolveObjectPlacement, GridPlacements) {
  struct Case {
    const char* name;
    std::string placement;
    bool ok;
    Vec3 origin{}, x{};
  } cases[] = {
      // Offsets to the left of each axis: 1 left of x = 5 running +y is
      // x = 4; 2 left of y = 3 running +x is y = 5; lifted by 0.5.
      {"two axes with offsets",
       "#55=IFCVIRTUALGRIDINTERSECTION((#51,#52),(1.,2.,0.5));#60=IFCGRIDPLACEMENT(#55,$);", true,
       {104, 5, 0.5}, {1, 0, 0}},
      {"no offsets", "#55=IFCVIRTUALGRIDINTERSECTION((#51,#52),());#60=IFCGRIDPLACEMENT(#55,$);",
       true, {105, 3, 0}, {1, 0, 0}},
      {"an axis against its curve moves the other way",
       "#55=IFCVIRTUALGRIDINTERSECTION((#51,#53),(0.,2.));#60=IFCGRIDPLACEMENT(#55,$);", true,
       {105, 1, 0}, {1, 0, 0}},
      {"turned by a direction",
       "#55=IFCVIRTUALGRIDINTERSECTION((#51,#52),());#56=IFCDIRECTION((0.,1.,0.));"
       "#60=IFCGRIDPLACEMENT(#55,#56);",
       true, {105, 3, 0}, {0, 1, 0}},
      {"turned towards another intersection",
       "#55=IFCVIRTUALGRIDINTERSECTION((#51,#52),());#56=IFCVIRTUALGRIDINTERSECTION((#54,#52),());"
       "#60=IFCGRIDPLACEMENT(#55,#56);",
       true, {105, 3, 0}, {1, 0, 0}},
      {"newest schema: PlacementRelTo first",
       "#55=IFCVIRTUALGRIDINTERSECTION((#51,#52),());#60=IFCGRIDPLACEMENT(#3,#55,$);", true,
       {105, 3, 0}, {1, 0, 0}},
      {"a local placement on a grid placement",
       "#55=IFCVIRTUALGRIDINTERSECTION((#51,#52),());#61=IFCGRIDPLACEMENT(#55,$);"
       "#62=IFCCARTESIANPOINT((0.,0.,7.));#63=IFCAXIS2PLACEMENT3D(#62,$,$);"
       "#60=IFCLOCALPLACEMENT(#61,#63);",
       true, {105, 3, 7}, {1, 0, 0}},
      {"unreadable", "#60=IFCGRIDPLACEMENT($,$);", false},
      {"parallel axes never cross",
       "#55=IFCVIRTUALGRIDINTERSECTION((#51,#54),());#60=IFCGRIDPLACEMENT(#55,$);", false},
      {"one axis", "#55=IFCVIRTUALGRIDINTERSECTION((#51),());#60=IFCGRIDPLACEMENT(#55,$);", false},
      {"not an axis", "#55=IFCVIRTUALGRIDINTERSECTION((#51,#46),());#60=IFCGRIDPLACEMENT(#55,$);",
       false},
  };
  for (const auto& c : cases) {
    auto model = parse_data(on_grid(c.placement));
    PlacementCache cache;
    auto t = resolve_object_placement(model, 100, cache);
    ASSERT_EQ(t.ok(), c.ok) << c.name;
    if (!t.ok()) continue;
    expect_near(t->origin, c.origin, c.name);
    expect_near(t->x, c.x, c.name);
    // In these cases the grid placement turns only within the plan, so z must stay upright.
    expect_near(t->z, {0, 0, 1}, c.name);
  }
}

// The offsets put the origin at (104,5,0.5). The centred 4 x 2 profile, once turned, reaches 1
// either way along x and 2 along y, and the sweep adds 3 in height, giving the corners (103,3,0.5)
// and (105,7,3.5).
TEST(ResolveObjectPlacement, GridPlacedColumnIsDrawnThere) {
  auto model = parse_data(on_grid(
      "#55=IFCVIRTUALGRIDINTERSECTION((#51,#52),(1.,2.,0.5));#56=IFCDIRECTION((0.,1.,0.));"
      "#60=IFCGRIDPLACEMENT(#55,#56);"
      "#70=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,4.,2.);#71=IFCEXTRUDEDAREASOLID(#70,$,$,3.);"
      "#72=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#71));"
      "#73=IFCPRODUCTDEFINITIONSHAPE($,$,(#72));",
      "#73"));
  PlacementCache cache;
  auto m = mesh_product(model, 100, 1.0, OpeningMap{}, cache);
  ASSERT_TRUE(m.has_value());
  // The 4 x 2 profile turned a quarter: 2 along x, 4 along y.
  Vec3 lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
  // Positions are flat x, y, z triples. Starting from infinities means a mesh without vertices
  // fails the corner checks instead of passing by accident.
  for (size_t i = 0; i < m->positions.size(); i += 3) {
    Vec3 p{m->positions[i], m->positions[i + 1], m->positions[i + 2]};
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  expect_near(lo, {103, 3, 0.5}, "low corner");
  expect_near(hi, {105, 7, 3.5}, "high corner");
}

TEST(ValidatePlacementChain, GridPlacementsJoinTheChain) {
  // Readable grid placements continue the walk into the grid's placement,
  // so a cycle through them is found like any other.
  auto model = parse_data(on_grid(
      "#55=IFCVIRTUALGRIDINTERSECTION((#51,#52),());#60=IFCGRIDPLACEMENT(#55,$);"
      "#61=IFCLOCALPLACEMENT(#60,$);"));
  EXPECT_TRUE(validate_placement_chain(model, 61).ok());
  // Axes that cannot be drawn leave the chain sound; only what is placed
  // there is lost.
  auto unreadable_axes = parse_data(on_grid(
      "#55=IFCVIRTUALGRIDINTERSECTION((#51,#54),());#60=IFCGRIDPLACEMENT(#55,$);"
      "#61=IFCLOCALPLACEMENT(#60,$);"));
  EXPECT_TRUE(validate_placement_chain(unreadable_axes, 61).ok());
  std::string cycle = on_grid(
      "#55=IFCVIRTUALGRIDINTERSECTION((#51,#52),());#60=IFCGRIDPLACEMENT(#55,$);"
      "#61=IFCLOCALPLACEMENT(#60,$);");
  // The grid itself placed under the placement on it.
  cycle.replace(cycle.find("#3=IFCLOCALPLACEMENT($,"), 23, "#3=IFCLOCALPLACEMENT(#61,");
  EXPECT_EQ(validate_placement_chain(parse_data(cycle), 61).error(),
            "placement cycle detected at entity #61");
}

// One resolve joins a chain that is partly cached, one finds its own placement cached, and one
// starts empty. Rounding makes the order of multiplication visible in the last bits, so equal bits
// require the same grouping of factors on all three paths; otherwise a product's coordinates would
// depend on what was resolved before it.
TEST(ResolveObjectPlacement, CachedAndFreshResultsAreBitIdentical) {
  auto model = parse_data(kPlacedProducts);
  PlacementCache warm;
  ASSERT_TRUE(resolve_object_placement(model, 32, warm).ok());  // caches the storey only
  auto from_warm = resolve_object_placement(model, 30, warm);
  auto again = resolve_object_placement(model, 30, warm);        // a direct hit
  PlacementCache cold;
  auto from_cold = resolve_object_placement(model, 30, cold);
  ASSERT_TRUE(from_warm.ok() && from_cold.ok() && again.ok());
  // Comparing bytes is stricter than comparing values: it also tells 0.0 from -0.0.
  EXPECT_EQ(std::memcmp(&*from_warm, &*from_cold, sizeof(Transform)), 0);
  EXPECT_EQ(std::memcmp(&*again, &*from_cold, sizeof(Transform)), 0);
}

// The two walls fail at different stages: #10 has a cycle among its parents, while #11 has a sound
// chain whose frame has an axis of zero length.
TEST(ResolveObjectPlacement, InvalidChainFailsTheProduct) {
  auto model = parse_data(
      "#1=IFCLOCALPLACEMENT(#2,$);#2=IFCLOCALPLACEMENT(#1,$);"
      "#10=IFCWALL('g',$,$,$,$,#1,$,$,$);"
      "#3=IFCDIRECTION((0.,0.,0.));#4=IFCAXIS2PLACEMENT3D($,#3,$);#5=IFCLOCALPLACEMENT($,#4);"
      "#11=IFCWALL('g',$,$,$,$,#5,$,$,$);");
  PlacementCache cache;
  EXPECT_FALSE(resolve_object_placement(model, 10, cache).ok());
  EXPECT_FALSE(resolve_object_placement(model, 11, cache).ok());
  // Neither failure may leave an entry behind, since a later product sharing these placements
  // would take it for a finished result.
  EXPECT_EQ(cache.size(), 0u);
}

}  // namespace
}  // namespace quarnix::geometry
