/*
 * Checks how IFC profile definitions become outlines: the points, the winding of outer rings and
 * holes, the areas, and the kind of failure for bad input. A test writes its entities as text,
 * parse_data turns that into a model, and an entity id is then read back through profile_outline,
 * profile_outlines, curve_points or profile_point_estimate. Expected values are either point lists
 * compared in order or areas worked out by hand with corner_area, area and net_area. The density
 * of round shapes depends on whether an ArcTolerance object is alive, so the tests that create one
 * expect different counts from those that don't. One test goes on to extrude profiles and compares
 * the volume of the mesh with the area of the outline.
 */
#include "geometry/profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geometry/items.h"
#include "geometry/polygon.h"
#include "ifc_text.h"
#include "mesh_checks.h"

namespace quarnix::geometry {
namespace {

using testing::parse_data;

// Compares in order, so the starting point and the direction of travel matter: the same ring begun
// at another corner fails. The label names the table case, since a failure is reported at these
// lines and not at the caller's.
void expect_points(const std::vector<Vec3>& actual, const std::vector<Vec3>& expected,
                   const std::string& label) {
  // A fatal assertion in a helper leaves just the helper. It keeps the loop from indexing past the
  // shorter list, but the calling test carries on with its next statement.
  ASSERT_EQ(actual.size(), expected.size()) << label;
  for (size_t i = 0; i < actual.size(); ++i) {
    EXPECT_NEAR(actual[i].x, expected[i].x, 1e-9) << label << " point " << i;
    EXPECT_NEAR(actual[i].y, expected[i].y, 1e-9) << label << " point " << i;
    EXPECT_NEAR(actual[i].z, expected[i].z, 1e-9) << label << " point " << i;
  }
}

TEST(CirclePolygon, ThirtyTwoPointsCounterClockwiseFromPlusX) {
  auto c = circle_polygon(5);
  ASSERT_EQ(c.size(), 32u);
  // Point 0 is at angle 0, where cosine is exactly 1 and sine exactly 0, so plain equality holds.
  EXPECT_EQ(c[0].x, 5.0);
  EXPECT_EQ(c[0].y, 0.0);
  // Point 8 of 32 is at a quarter turn, but the double nearest π/2 has a cosine of about 6e-17.
  // Times 5 that is about 3e-16, so x needs a tolerance where y can be compared exactly.
  EXPECT_NEAR(c[8].x, 0.0, 1e-15);
  EXPECT_EQ(c[8].y, 5.0);  // angle π/2
  EXPECT_EQ(c[16].x, -5.0);
  EXPECT_GT(signed_area2(c), 0.0);
  EXPECT_EQ(circle_polygon(1e-6).size(), 32u);  // no length unit in force: whatever the radius

  auto unit = circle_polygon(1);
  for (int k = 0; k < 32; ++k) {
    // Multiplying by 0.03125, which is 1/32 and exact in binary, adds no rounding of its own. That
    // matters at k = 8: the cosine there is so close to zero that EXPECT_DOUBLE_EQ, which allows 4
    // units in the last place, accepts next to no difference in the angle.
    double a = (static_cast<double>(k) * 6.283185307179586) * 0.03125;
    EXPECT_DOUBLE_EQ(unit[k].x, std::cos(a)) << k;
    EXPECT_DOUBLE_EQ(unit[k].y, std::sin(a)) << k;
  }
}

TEST(CirclePolygon, AsManyPointsAsItsRadiusTakesUnderAUnit) {
  // Nothing below is handed this object, yet the counts depend on it. It has to stay a named local
  // that outlives the calls; a temporary would be gone before the first circle is made.
  ArcTolerance millimetres(1.0);
  for (double r : {0.5, 6.0, 150.0, 3000.0}) {
    auto c = circle_polygon(r);
    // The count is asserted before the indexing below, which relies on it being a multiple of
    // four: with 8 points the quarter points are 0, 2 and 4, and with 128 they are 0, 32 and 64.
    ASSERT_EQ(c.size(), static_cast<size_t>(arc_segments_per_turn(r))) << r;
    // Quarter points on the axes, so the box is the circle's.
    EXPECT_EQ(c[0].x, r) << r;
    // The tolerance scales with the radius because rounding error does: 1e-12 of 3000 is 3e-9,
    // while a fixed bound fit for 0.5 would be too strict for it.
    EXPECT_NEAR(c[c.size() / 4].y, r, 1e-12 * r) << r;
    EXPECT_NEAR(c[c.size() / 2].x, -r, 1e-12 * r) << r;
    for (Vec3 p : c) EXPECT_NEAR(length(p), r, 1e-12 * r) << r;
  }
  // An ellipse takes the count of its larger radius, stretched.
  auto model = parse_data("#11=IFCELLIPSEPROFILEDEF(.AREA.,$,$,3000.,6.);");
  // The semi-axes are 3000 and 6. Under this tolerance a circle of radius 6 takes 8 points and one
  // of 3000 takes 128, so the count below shows which of the two was used.
  auto ellipse = profile_outline(model, 11);
  ASSERT_TRUE(ellipse.ok());
  EXPECT_EQ(ellipse->outer.size(), 128u);
}

TEST(MatchedProfiles, ShareTheFinestDensityOfThemAll) {
  auto model = parse_data(
      "#10=IFCCIRCLEPROFILEDEF(.AREA.,$,$,6.);#11=IFCCIRCLEPROFILEDEF(.AREA.,$,$,3000.);"
      "#12=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,4.,2.);#13=IFCCIRCLEPROFILEDEF(.AREA.,$,$,-1.);"
      "#14=IFCROUNDEDRECTANGLEPROFILEDEF(.AREA.,$,$,400.,200.,10.);");
  ArcTolerance millimetres(1.0);
  ASSERT_EQ(profile_outline(model, 10)->outer.size(), 8u) << "alone";
  // Results come back one per id and in this order, which is why they are checked by index. The
  // list mixes a small circle, a large one, a shape with no arcs, an invalid radius of -1, a
  // repeated id and a shape with rounded corners.
  const uint64_t ids[] = {10, 11, 12, 13, 10, 14};
  auto matched = matched_profile_outlines(model, ids);
  ASSERT_EQ(matched.size(), 6u);
  // The circle of radius 6 had 8 points when read alone; listed beside the one of radius 3000 it
  // takes that circle's 128, so the two rings match point for point.
  EXPECT_EQ(matched[0]->outer.size(), 128u);
  EXPECT_EQ(matched[1]->outer.size(), 128u);
  EXPECT_EQ(matched[2]->outer.size(), 4u) << "nothing round: as alone";
  EXPECT_FALSE(matched[3].ok()) << "a bad profile fails in its place";
  // Id 10 stands at places 0 and 4. A duplicate gets a full result of its own, at the shared
  // density, and is not skipped.
  expect_points(matched[4]->outer, matched[0]->outer, "listed twice");
  // Quarter turns at 128 a turn: 32 segments at each corner.
  EXPECT_EQ(matched[5]->outer.size(), 4u * 33);
  // With one round profile among them, it keeps its own count.
  const uint64_t apart[] = {10, 12};
  EXPECT_EQ(matched_profile_outlines(model, apart)[0]->outer.size(), 8u);
}

// Each case defines the profile as #10.
struct OutlineCase {
  const char* name;
  const char* data;
  // Points are listed from the corner where the reader starts, counter-clockwise, and already
  // moved by the profile's position.
  std::vector<Vec3> outer;  // empty: the profile fails
};

// Sharp shapes are centred on their bounding box, so a 400 by 200 rectangle spans ±200 and ±100. A
// position whose X axis is (0,1) sends (x, y) to (-y, x), which takes the first corner (-200,
// -100) to (100, -200).
TEST(ProfileOutline, ParametricShapes) {
  // The trapezium shows the centring best. Its bottom edge runs from 0 to 10 and its top edge, 4
  // long and offset by -2, from -2 to 2. The box is therefore -2 to 10 with its middle at 4, and
  // taking 4 away gives -4 to 6 below and -6 to -2 above.
  const OutlineCase cases[] = {
      {"rectangle", "#10=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,400.,200.);",
       {{-200, -100, 0}, {200, -100, 0}, {200, 100, 0}, {-200, 100, 0}}},
      {"rectangle turned by its position",
       "#1=IFCDIRECTION((0.,1.));#2=IFCAXIS2PLACEMENT2D($,#1);"
       "#10=IFCRECTANGLEPROFILEDEF(.AREA.,$,#2,400.,200.);",
       {{100, -200, 0}, {100, 200, 0}, {-100, 200, 0}, {-100, -200, 0}}},
      {"rectangle moved by a 3D location",
       "#1=IFCCARTESIANPOINT((10.,20.,30.));#2=IFCAXIS2PLACEMENT2D(#1,$);"
       "#10=IFCRECTANGLEPROFILEDEF(.AREA.,$,#2,2.,2.);",
       {{9, 19, 30}, {11, 19, 30}, {11, 21, 30}, {9, 21, 30}}},
      {"rectangle of zero width is accepted", "#10=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,0.,200.);",
       {{0, -100, 0}, {0, -100, 0}, {0, 100, 0}, {0, 100, 0}}},
      {"rectangle with typed dimensions",
       "#10=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,IFCPOSITIVELENGTHMEASURE(4.),2);",
       {{-2, -1, 0}, {2, -1, 0}, {2, 1, 0}, {-2, 1, 0}}},
      {"rectangle without YDim", "#10=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,4.,$);", {}},
      {"rectangle with a bad position",
       "#2=IFCAXIS2PLACEMENT3D($,$,$);#10=IFCRECTANGLEPROFILEDEF(.AREA.,$,#2,4.,2.);", {}},
      {"hollow rectangle with a negative wall",
       "#10=IFCRECTANGLEHOLLOWPROFILEDEF(.AREA.,$,$,400.,200.,-1.,$,$);", {}},
      {"circle of radius 0", "#10=IFCCIRCLEPROFILEDEF(.AREA.,$,$,0.);", {}},
      {"I shape", "#10=IFCISHAPEPROFILEDEF(.AREA.,$,$,200.,400.,10.,20.,$,$,$);",
       {{-100, -200, 0}, {100, -200, 0}, {100, -180, 0}, {5, -180, 0}, {5, 180, 0}, {100, 180, 0},
        {100, 200, 0}, {-100, 200, 0}, {-100, 180, 0}, {-5, 180, 0}, {-5, -180, 0},
        {-100, -180, 0}}},
      {"I shape with flanges of half the depth",
       "#10=IFCISHAPEPROFILEDEF(.AREA.,$,$,200.,400.,10.,200.,$,$,$);", {}},
      {"I shape with web as wide as the flange",
       "#10=IFCISHAPEPROFILEDEF(.AREA.,$,$,10.,400.,10.,20.,$,$,$);", {}},
      {"asymmetric I shape",
       "#10=IFCASYMMETRICISHAPEPROFILEDEF(.AREA.,$,$,200.,400.,10.,20.,$,100.,30.,$,$,$,$,$);",
       {{-100, -200, 0}, {100, -200, 0}, {100, -180, 0}, {5, -180, 0}, {5, 170, 0}, {50, 170, 0},
        {50, 200, 0}, {-50, 200, 0}, {-50, 170, 0}, {-5, 170, 0}, {-5, -180, 0},
        {-100, -180, 0}}},
      {"asymmetric I shape with flanges that overlap",
       "#10=IFCASYMMETRICISHAPEPROFILEDEF(.AREA.,$,$,200.,40.,10.,20.,$,100.,30.,$,$,$,$,$);", {}},
      {"L shape", "#10=IFCLSHAPEPROFILEDEF(.AREA.,$,$,100.,60.,10.,$,$,$,$);",
       {{-30, -50, 0}, {30, -50, 0}, {30, -40, 0}, {-20, -40, 0}, {-20, 50, 0}, {-30, 50, 0}}},
      {"L shape without width has equal legs",
       "#10=IFCLSHAPEPROFILEDEF(.AREA.,$,$,100.,$,10.,$,$,$,$);",
       {{-50, -50, 0}, {50, -50, 0}, {50, -40, 0}, {-40, -40, 0}, {-40, 50, 0}, {-50, 50, 0}}},
      {"L shape thicker than its width",
       "#10=IFCLSHAPEPROFILEDEF(.AREA.,$,$,100.,8.,10.,$,$,$,$);", {}},
      {"T shape", "#10=IFCTSHAPEPROFILEDEF(.AREA.,$,$,100.,80.,10.,20.,$,$,$,$,$);",
       {{-5, -50, 0}, {5, -50, 0}, {5, 30, 0}, {40, 30, 0}, {40, 50, 0}, {-40, 50, 0},
        {-40, 30, 0}, {-5, 30, 0}}},
      {"T shape with flange as deep as the shape",
       "#10=IFCTSHAPEPROFILEDEF(.AREA.,$,$,100.,80.,10.,100.,$,$,$,$,$);", {}},
      {"U shape", "#10=IFCUSHAPEPROFILEDEF(.AREA.,$,$,100.,50.,10.,20.,$,$,$);",
       {{-25, -50, 0}, {25, -50, 0}, {25, -30, 0}, {-15, -30, 0}, {-15, 30, 0}, {25, 30, 0},
        {25, 50, 0}, {-25, 50, 0}}},
      {"U shape with missing flange thickness",
       "#10=IFCUSHAPEPROFILEDEF(.AREA.,$,$,100.,50.,10.,$,$,$,$);", {}},
      {"C shape", "#10=IFCCSHAPEPROFILEDEF(.AREA.,$,$,100.,50.,5.,20.,$);",
       {{-25, -50, 0}, {25, -50, 0}, {25, -30, 0}, {20, -30, 0}, {20, -45, 0}, {-20, -45, 0},
        {-20, 45, 0}, {20, 45, 0}, {20, 30, 0}, {25, 30, 0}, {25, 50, 0}, {-25, 50, 0}}},
      {"C shape with lips that meet",
       "#10=IFCCSHAPEPROFILEDEF(.AREA.,$,$,100.,50.,5.,50.,$);", {}},
      {"Z shape", "#10=IFCZSHAPEPROFILEDEF(.AREA.,$,$,100.,40.,10.,20.,$,$);",
       {{-5, -50, 0}, {35, -50, 0}, {35, -30, 0}, {5, -30, 0}, {5, 50, 0}, {-35, 50, 0},
        {-35, 30, 0}, {-5, 30, 0}}},
      {"Z shape with flange narrower than its web",
       "#10=IFCZSHAPEPROFILEDEF(.AREA.,$,$,100.,8.,10.,20.,$,$);", {}},
      {"trapezium on its bounding box",
       "#10=IFCTRAPEZIUMPROFILEDEF(.AREA.,$,$,10.,4.,2.,-2.);",
       {{-4, -1, 0}, {6, -1, 0}, {-2, 1, 0}, {-6, 1, 0}}},
      {"rounded rectangle without a radius",
       "#10=IFCROUNDEDRECTANGLEPROFILEDEF(.AREA.,$,$,4.,2.,0.);",
       {{-2, -1, 0}, {2, -1, 0}, {2, 1, 0}, {-2, 1, 0}}},
  };
  for (const OutlineCase& c : cases) {
    auto model = parse_data(c.data);
    auto outline = profile_outline(model, 10);
    // A failing case has no outline to look at, so the loop moves on before anything dereferences
    // the result.
    if (c.outer.empty()) {
      EXPECT_FALSE(outline.ok()) << c.name;
      continue;
    }
    ASSERT_TRUE(outline.ok()) << c.name;
    expect_points(outline->outer, c.outer, c.name);
    EXPECT_TRUE(outline->holes.empty()) << c.name;
    // The rectangle of zero width is accepted but its corners coincide in pairs, so its area is 0
    // and it has no direction to check. Every other accepted shape must run counter-clockwise.
    if (signed_area2(c.outer) != 0) {
      EXPECT_GT(signed_area2(outline->outer), 0) << c.name;
    }
  }
}

TEST(ProfileOutline, CirclesAreTheFixedPolygon) {
  auto model = parse_data(
      "#10=IFCCIRCLEPROFILEDEF(.AREA.,$,$,5.);#11=IFCELLIPSEPROFILEDEF(.AREA.,$,$,5.,2.);");
  auto circle = profile_outline(model, 10);
  ASSERT_TRUE(circle.ok());
  expect_points(circle->outer, circle_polygon(5), "circle");
  EXPECT_TRUE(circle->holes.empty());

  auto ellipse = profile_outline(model, 11);
  ASSERT_TRUE(ellipse.ok());
  std::vector<Vec3> stretched = circle_polygon(5);
  // The factor is the ratio of the semi-axes, 2 / 5: the top point (0, 5) of the circle becomes
  // (0, 2). The ellipse thus keeps the circle's parameter angles and is not spaced evenly along
  // its own edge.
  for (Vec3& p : stretched) p.y *= 0.4;
  expect_points(ellipse->outer, stretched, "ellipse");
}

TEST(ProfileOutline, ArbitraryProfilesAndCurves) {
  auto model = parse_data(
      "#1=IFCCARTESIANPOINT((0.,0.));#2=IFCCARTESIANPOINT((10.,0.));"
      "#3=IFCCARTESIANPOINT((10.,10.));#4=IFCCARTESIANPOINT((0.,10.,2.));"
      "#5=IFCPOLYLINE((#1,#2,#3,#4,#1));"
      "#6=IFCCARTESIANPOINT((4.,4.));#7=IFCCARTESIANPOINT((6.,4.));#8=IFCCARTESIANPOINT((6.,6.));"
      "#9=IFCPOLYLINE((#6,#7,#8));#11=IFCPOLYLINE((#6,#7));#12=IFCPOLYLINE((#6,#99));"
      "#20=IFCARBITRARYCLOSEDPROFILEDEF(.AREA.,$,#5);"
      "#21=IFCARBITRARYPROFILEDEFWITHVOIDS(.AREA.,$,#5,(#11,#9,#12,$,#9));"
      "#22=IFCARBITRARYPROFILEDEFWITHVOIDS(.AREA.,$,#12,(#9));"
      "#23=IFCARBITRARYCLOSEDPROFILEDEF(.AREA.,$,$);"
      "#24=IFCARBITRARYPROFILEDEFWITHVOIDS(.AREA.,$);"
      "#30=IFCCARTESIANPOINTLIST2D(((0.,0.),(4.,0.,9.),(4.,3.)));"
      "#31=IFCINDEXEDPOLYCURVE(#30,$,$);"
      "#32=IFCINDEXEDPOLYCURVE(#30,(IFCLINEINDEX((1,2,3))),$);"
      "#33=IFCCARTESIANPOINTLIST3D(((0.,0.,0.),(4.,0.,0.),(4.,3.,0.)));"
      "#34=IFCINDEXEDPOLYCURVE(#33,$,$);"
      "#35=IFCCARTESIANPOINTLIST2D(((0.,0.),(4.,0.)));#36=IFCINDEXEDPOLYCURVE(#35,$,$);"
      "#37=IFCCARTESIANPOINTLIST2D(((0.,0.),(4.,'a'),(4.,3.)));#38=IFCINDEXEDPOLYCURVE(#37,$,$);"
      "#39=IFCINDEXEDPOLYCURVE(#30);"
      "#40=IFCARBITRARYCLOSEDPROFILEDEF(.AREA.,$,#31);"
      "#41=IFCTRIMMEDCURVE($,$,$,.T.,.CARTESIAN.);#42=IFCARBITRARYCLOSEDPROFILEDEF(.AREA.,$,#41);"
      "#43=IFCELLIPSEPROFILEDEF(.AREA.,$,$,2.,1.);");

  auto closed = profile_outline(model, 20);
  ASSERT_TRUE(closed.ok());
  // As written: the closing point stays, and so does the z of a 3D point.
  expect_points(closed->outer, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 2}, {0, 0, 0}},
                "polyline");

  // The void list holds a two-point curve, a good triangle, a curve naming the absent #99, a null
  // and the same triangle again. A void that can't be used is left out without failing the
  // profile, and a repeated one is kept, hence two holes.
  auto voids = profile_outline(model, 21);
  ASSERT_TRUE(voids.ok());
  EXPECT_EQ(voids->outer.size(), 5u);
  ASSERT_EQ(voids->holes.size(), 2u) << "the two-point curve and the broken one are dropped";
  expect_points(voids->holes[0], {{4, 4, 0}, {6, 4, 0}, {6, 6, 0}}, "hole");

  // The outer curve is treated more strictly than a void: the same broken polyline #12 that was
  // skipped as a hole above fails the whole profile here, although its one void is good.
  EXPECT_FALSE(profile_outline(model, 22).ok()) << "an outer curve with a missing point";
  // The next two differ in how the outer curve is absent: #23 gives a null for it, while #24 ends
  // before that parameter. Both must fail cleanly, without a read past the end of the list.
  EXPECT_FALSE(profile_outline(model, 23).ok());
  EXPECT_FALSE(profile_outline(model, 24).ok());

  auto indexed = curve_points(model, 31);
  ASSERT_TRUE(indexed.ok());
  // The second entry of the 2D list carries a third number, 9, which is ignored, so z stays 0. A
  // polyline's own 3D point does keep its z, as #4 shows above.
  expect_points(*indexed, {{0, 0, 0}, {4, 0, 0}, {4, 3, 0}}, "indexed polycurve");
  for (uint64_t id : {32u, 34u}) {  // a line segment over all points, a 3D point list
    auto same = curve_points(model, id);
    ASSERT_TRUE(same.ok()) << id;
    expect_points(*same, {{0, 0, 0}, {4, 0, 0}, {4, 3, 0}}, "same polycurve");
  }
  // The minimum depends on the use: curve_points accepts a two-point line, while the void made of
  // the two-point polyline #11 was dropped as no area.
  EXPECT_TRUE(curve_points(model, 36).ok()) << "two points make a line";
  EXPECT_FALSE(curve_points(model, 38).ok()) << "a coordinate that is not a number";
  EXPECT_TRUE(curve_points(model, 39).ok()) << "no segments parameter at all";
  EXPECT_TRUE(profile_outline(model, 40).ok());
  // Callers can tell the failures apart: an entity that is there but lacks what it needs is
  // Invalid, and an id that names nothing is NotFound.
  EXPECT_EQ(profile_outline(model, 42).error().kind, GeomFailure::Invalid) << "no basis curve";
  EXPECT_EQ(profile_outline(model, 99).error().kind, GeomFailure::NotFound);
}

// What an arc of 8 chords leaves of a corner square of side r: a concave
// fillet adds it, a rounded convex corner takes it away. The true arc's
// (1 - π/4) r² differs from it by less than 0.006 r².
double corner_area(double r) { return r * r * (1 - 4 * std::sin(3.141592653589793 / 16)); }

// signed_area2 gives twice the area, so it is halved here. The sign is kept: positive is
// counter-clockwise, which the tests use to check winding.
double area(const std::vector<Vec3>& pts) { return signed_area2(pts) / 2; }

// The area a profile covers: its outline less its holes.
double net_area(const ProfileOutline& outline) {
  // Absolute values make the result independent of winding. The subtraction is right just when the
  // holes lie inside the outer ring and don't overlap one another.
  double a = std::fabs(area(outline.outer));
  for (const auto& hole : outline.holes) a -= std::fabs(area(hole));
  return a;
}

// Each profile is read with and without its radii, and the difference in area must be what the
// rounded corners add or take away. Working from the sharp outline keeps the hand calculation down
// to the corners alone.
TEST(ProfileOutline, FilletsAndEdgeRadii) {
  struct Corner {
    int count;  // positive: concave corners filled, negative: convex ones rounded
    double radius;
  };
  struct Case {
    const char* name;
    const char* sharp;    // the profile without radii, as #10
    const char* rounded;  // the same with radii, as #11
    // Corners with different radii are listed apart. For the C shape the inner bends have the
    // given radius 3 and the outer ones that plus the wall of 5, so 8, which keeps the wall
    // equally thick round the bend.
    std::vector<Corner> corners;
    size_t points;
  } cases[] = {
      {"I fillets", "#10=IFCISHAPEPROFILEDEF(.AREA.,$,$,200.,400.,10.,20.,$,$,$);",
       "#11=IFCISHAPEPROFILEDEF(.AREA.,$,$,200.,400.,10.,20.,15.,$,$);", {{4, 15}}, 12 + 4 * 8},
      {"I fillets and flange edges",
       "#10=IFCISHAPEPROFILEDEF(.AREA.,$,$,200.,400.,10.,20.,$,$,$);",
       "#11=IFCISHAPEPROFILEDEF(.AREA.,$,$,200.,400.,10.,20.,15.,5.,$);", {{4, 15}, {-4, 5}},
       12 + 8 * 8},
      {"L", "#10=IFCLSHAPEPROFILEDEF(.AREA.,$,$,100.,60.,10.,$,$,$);",
       "#11=IFCLSHAPEPROFILEDEF(.AREA.,$,$,100.,60.,10.,8.,4.,$);", {{1, 8}, {-2, 4}}, 6 + 3 * 8},
      {"T", "#10=IFCTSHAPEPROFILEDEF(.AREA.,$,$,100.,80.,10.,20.,$,$,$,$,$);",
       "#11=IFCTSHAPEPROFILEDEF(.AREA.,$,$,100.,80.,10.,20.,6.,3.,2.,$,$);",
       {{2, 6}, {-2, 3}, {-2, 2}}, 8 + 6 * 8},
      {"U", "#10=IFCUSHAPEPROFILEDEF(.AREA.,$,$,100.,50.,10.,20.,$,$,$);",
       "#11=IFCUSHAPEPROFILEDEF(.AREA.,$,$,100.,50.,10.,20.,5.,2.,$);", {{2, 5}, {-2, 2}},
       8 + 4 * 8},
      {"C bends round inside and out", "#10=IFCCSHAPEPROFILEDEF(.AREA.,$,$,100.,50.,5.,20.,$);",
       "#11=IFCCSHAPEPROFILEDEF(.AREA.,$,$,100.,50.,5.,20.,3.);", {{4, 3}, {-4, 8}}, 12 + 8 * 8},
      {"asymmetric I fillets",
       "#10=IFCASYMMETRICISHAPEPROFILEDEF(.AREA.,$,$,200.,400.,10.,20.,$,100.,30.,$,$,$,$,$);",
       "#11=IFCASYMMETRICISHAPEPROFILEDEF(.AREA.,$,$,200.,400.,10.,20.,12.,100.,30.,6.,$,$,$,$);",
       {{2, 12}, {2, 6}}, 12 + 4 * 8},
      {"Z", "#10=IFCZSHAPEPROFILEDEF(.AREA.,$,$,100.,40.,10.,20.,$,$);",
       "#11=IFCZSHAPEPROFILEDEF(.AREA.,$,$,100.,40.,10.,20.,5.,2.);", {{2, 5}, {-2, 2}},
       8 + 4 * 8},
      {"rounded rectangle", "#10=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,4.,2.);",
       "#11=IFCROUNDEDRECTANGLEPROFILEDEF(.AREA.,$,$,4.,2.,0.5);", {{-4, 0.5}}, 4 * 9},
  };
  for (const Case& c : cases) {
    auto model = parse_data(std::string(c.sharp) + c.rounded);
    auto sharp = profile_outline(model, 10);
    auto rounded = profile_outline(model, 11);
    ASSERT_TRUE(sharp.ok() && rounded.ok()) << c.name;
    EXPECT_EQ(rounded->outer.size(), c.points) << c.name;
    // Three running figures per case: the area with arcs drawn as chords, the area with true arcs,
    // and the largest gap allowed between them.
    double expected = area(sharp->outer), analytic = expected, chord_error = 0;
    for (const Corner& k : c.corners) {
      expected += k.count * corner_area(k.radius);
      analytic += k.count * (1 - 3.141592653589793 / 4) * k.radius * k.radius;
      chord_error += std::abs(k.count) * 0.006 * k.radius * k.radius;
    }
    // The first check is tight and fixes the number of chords per corner; the second, looser one
    // is independent of that number and would catch a mistake shared with corner_area.
    EXPECT_NEAR(area(rounded->outer), expected, 1e-9 * expected) << c.name;
    EXPECT_NEAR(area(rounded->outer), analytic, chord_error) << c.name;
    EXPECT_EQ(normalise_outline(rounded->outer, {}).outer.size(), c.points)
        << c.name << ": no repeated or zero-length points";
  }

  // A radius too large for its edges shrinks until the arcs fit.
  auto model = parse_data("#10=IFCLSHAPEPROFILEDEF(.AREA.,$,$,100.,60.,10.,$,50.,$);");
  auto big = profile_outline(model, 10);
  ASSERT_TRUE(big.ok());
  // The sharp L covers 100 * 10 + 50 * 10 = 1500. Just the convex leg ends are rounded here, so
  // the area must fall below that. A radius of 50 can't fit on a leg 10 thick, and the lower bound
  // shows that shrinking it leaves most of the section standing.
  EXPECT_GT(area(big->outer), 1000.0);
  EXPECT_LT(area(big->outer), 1500.0);
  EXPECT_EQ(drop_repeated_points(big->outer).size(), big->outer.size())
      << "arcs that meet share their point";
}

TEST(ProfileOutline, HollowSections) {
  struct Case {
    const char* name;
    const char* data;  // the profile as #10
    size_t holes;
    // A 32-gon of radius r covers 16 sin(π/16) r², so the tube of radius 5 and wall 1 leaves a
    // factor of 25 - 16. In the filleted rectangle, rounding the hole's corners makes the hole
    // smaller and so adds material, which is why its corners are subtracted inside the second
    // bracket.
    double net_area;
  } cases[] = {
      {"hollow rectangle", "#10=IFCRECTANGLEHOLLOWPROFILEDEF(.AREA.,$,$,400.,200.,50.,$,$);", 1,
       400. * 200 - 300. * 100},
      {"hollow rectangle with fillets",
       "#10=IFCRECTANGLEHOLLOWPROFILEDEF(.AREA.,$,$,400.,200.,50.,10.,20.);", 1,
       (400. * 200 - 4 * corner_area(20)) - (300. * 100 - 4 * corner_area(10))},
      {"hollow rectangle whose walls meet is solid",
       "#10=IFCRECTANGLEHOLLOWPROFILEDEF(.AREA.,$,$,400.,200.,100.,$,$);", 0, 400. * 200},
      {"hollow circle", "#10=IFCCIRCLEHOLLOWPROFILEDEF(.AREA.,$,$,5.,1.);", 1,
       16 * std::sin(3.141592653589793 / 16) * (25 - 16)},
      {"hollow circle all wall is solid", "#10=IFCCIRCLEHOLLOWPROFILEDEF(.AREA.,$,$,5.,5.);", 0,
       16 * std::sin(3.141592653589793 / 16) * 25},
  };
  for (const Case& c : cases) {
    auto model = parse_data(c.data);
    auto outline = profile_outline(model, 10);
    ASSERT_TRUE(outline.ok()) << c.name;
    // Fatal, because holes[0] is read below. A wall of 100 uses up the full 200 of height, and a
    // wall of 5 the full radius, so those two cases expect no hole at all.
    ASSERT_EQ(outline->holes.size(), c.holes) << c.name;
    EXPECT_NEAR(net_area(*outline), c.net_area, 1e-9 * c.net_area) << c.name;
    EXPECT_GT(area(outline->outer), 0) << c.name;
    if (c.holes) {
      EXPECT_LT(area(outline->holes[0]), 0) << c.name << ": holes run clockwise";
      EXPECT_EQ(normalise_outline(outline->outer, outline->holes).holes.size(), 1u) << c.name;
    }
  }

  // The Position carries the hole along.
  auto model = parse_data(
      "#1=IFCCARTESIANPOINT((10.,0.));#2=IFCDIRECTION((0.,1.));#3=IFCAXIS2PLACEMENT2D(#1,#2);"
      "#10=IFCRECTANGLEHOLLOWPROFILEDEF(.AREA.,$,#3,4.,2.,0.5,$,$);");
  auto placed = profile_outline(model, 10);
  ASSERT_TRUE(placed.ok());
  ASSERT_EQ(placed->holes.size(), 1u);
  // The hole is checked by distance from the placed centre (10, 0), so neither its starting corner
  // nor its direction matters.
  for (Vec3 p : placed->holes[0]) {
    EXPECT_NEAR(std::fabs(p.x - 10), 0.5, 1e-12);  // 3 by 1, turned a quarter
    EXPECT_NEAR(std::fabs(p.y), 1.5, 1e-12);
  }
}

TEST(ProfileOutline, DerivedProfiles) {
  auto model = parse_data(
      "#1=IFCLSHAPEPROFILEDEF(.AREA.,$,$,100.,60.,10.,$,$,$);"
      "#2=IFCCARTESIANPOINT((0.,0.));#3=IFCDIRECTION((1.,0.));#4=IFCDIRECTION((0.,-1.));"
      "#5=IFCCARTESIANTRANSFORMATIONOPERATOR2D(#3,#4,#2,$);"
      "#10=IFCDERIVEDPROFILEDEF(.AREA.,$,#1,#5,'mirrored');"
      "#6=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,2.,2.);#7=IFCCARTESIANPOINT((10.,0.));"
      "#8=IFCCARTESIANTRANSFORMATIONOPERATOR2DNONUNIFORM($,$,#7,2.,3.);"
      "#11=IFCDERIVEDPROFILEDEF(.AREA.,$,#6,#8,$);"
      "#9=IFCDIRECTION((0.,1.));#12=IFCCARTESIANTRANSFORMATIONOPERATOR2D(#9,$,#2,$);"
      "#13=IFCDERIVEDPROFILEDEF(.AREA.,$,#6,#12,$);"
      "#14=IFCCIRCLEHOLLOWPROFILEDEF(.AREA.,$,$,5.,1.);#15=IFCDERIVEDPROFILEDEF(.AREA.,$,#14,#5,$);"
      "#16=IFCCARTESIANTRANSFORMATIONOPERATOR3D(#3,$,#2,$,$);"
      "#17=IFCDERIVEDPROFILEDEF(.AREA.,$,#6,#16,$);"
      "#18=IFCCARTESIANTRANSFORMATIONOPERATOR2D($,$,#2,0.);#19=IFCDERIVEDPROFILEDEF(.AREA.,$,#6,#18,$);"
      "#20=IFCDERIVEDPROFILEDEF(.AREA.,$,#99,#5,$);");

  // Mirrored in the X axis, and walked backwards so it still turns
  // counter-clockwise.
  auto mirrored = profile_outline(model, 10);
  ASSERT_TRUE(mirrored.ok());
  // Mirroring negates y and would leave the ring clockwise, so the order is reversed as well. The
  // L's last point (-30, 50) becomes (-30, -50) and now comes first.
  expect_points(mirrored->outer,
                {{-30, -50, 0}, {-20, -50, 0}, {-20, 40, 0}, {30, 40, 0}, {30, 50, 0}, {-30, 50, 0}},
                "mirrored L");
  EXPECT_NEAR(area(mirrored->outer), 1500, 1e-9);

  auto stretched = profile_outline(model, 11);
  ASSERT_TRUE(stretched.ok());
  // The square's corners at ±1 are scaled by 2 in x and 3 in y and then moved by 10 in x: (-1, -1)
  // goes to (-2, -3) and on to (8, -3).
  expect_points(stretched->outer, {{8, -3, 0}, {12, -3, 0}, {12, 3, 0}, {8, 3, 0}}, "non-uniform");

  auto turned = profile_outline(model, 13);
  ASSERT_TRUE(turned.ok());
  // A turn keeps the winding, so the points stay in the parent's order: (-1, -1) goes to (1, -1)
  // and is still first.
  expect_points(turned->outer, {{1, -1, 0}, {1, 1, 0}, {-1, 1, 0}, {-1, -1, 0}}, "turned");

  auto hollow = profile_outline(model, 15);
  ASSERT_TRUE(hollow.ok());
  ASSERT_EQ(hollow->holes.size(), 1u);
  // A mirror flips the direction of both rings, so both have to be reversed; turning round the
  // outer one alone would leave the hole running the same way as its outline.
  EXPECT_GT(area(hollow->outer), 0);
  EXPECT_LT(area(hollow->holes[0]), 0) << "the mirrored hole still runs clockwise";

  EXPECT_EQ(profile_outline(model, 17).error().kind, GeomFailure::Unsupported) << "3D operator";
  EXPECT_EQ(profile_outline(model, 19).error().kind, GeomFailure::Invalid) << "scale 0";
  EXPECT_EQ(profile_outline(model, 20).error().kind, GeomFailure::NotFound) << "no parent";
}

TEST(ProfileOutline, CompositeProfiles) {
  auto model = parse_data(
      "#1=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,2.,2.);"
      "#2=IFCCARTESIANPOINT((10.,0.));#3=IFCAXIS2PLACEMENT2D(#2,$);"
      "#4=IFCCIRCLEHOLLOWPROFILEDEF(.AREA.,$,#3,1.,0.5);"
      "#10=IFCCOMPOSITEPROFILEDEF(.AREA.,$,(#1,#4),'two');"
      "#11=IFCCOMPOSITEPROFILEDEF(.AREA.,$,(#1),$);"
      "#5=IFCCARTESIANPOINT((0.,5.));#6=IFCCARTESIANTRANSFORMATIONOPERATOR2D($,$,#5,$);"
      "#12=IFCDERIVEDPROFILEDEF(.AREA.,$,#10,#6,$);"
      "#13=IFCCOMPOSITEPROFILEDEF(.AREA.,$,(#1,#13),$);"
      "#14=IFCCOMPOSITEPROFILEDEF(.AREA.,$,(#1,#99),$);"
      "#15=IFCCOMPOSITEPROFILEDEF(.AREA.,$,(),$);");

  // profile_outlines gives one outline per part, in the order listed. profile_outline handles the
  // same composite just when there is a single part to return.
  auto parts = profile_outlines(model, 10);
  ASSERT_TRUE(parts.ok());
  ASSERT_EQ(parts->size(), 2u);
  expect_points((*parts)[0].outer, {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}, "first part");
  // The tube's first point lies at its radius of 1 along X from its own centre at x = 10, hence
  // 11.
  EXPECT_NEAR((*parts)[1].outer[0].x, 11.0, 1e-12) << "each part keeps its own position";
  EXPECT_EQ((*parts)[1].holes.size(), 1u);
  EXPECT_EQ(profile_outline(model, 10).error().kind, GeomFailure::Unsupported)
      << "several areas are not one outline";

  auto one = profile_outline(model, 11);
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(one->outer.size(), 4u);

  // A derived profile over a composite moves each part by the operator's 5 in y: the square's
  // first corner goes from -1 to 4 and the tube's first point from 0 to 5.
  auto moved = profile_outlines(model, 12);
  ASSERT_TRUE(moved.ok());
  ASSERT_EQ(moved->size(), 2u);
  EXPECT_NEAR((*moved)[0].outer[0].y, 4.0, 1e-12);
  EXPECT_NEAR((*moved)[1].outer[0].y, 5.0, 1e-12);

  auto single = profile_outlines(model, 1);
  ASSERT_TRUE(single.ok());
  EXPECT_EQ(single->size(), 1u);

  // #13 lists itself after a good part. The reader has to notice this and stop instead of
  // recursing without end, and the good part doesn't rescue the profile. The absent part of #14
  // fails its whole composite too, unlike a broken void.
  EXPECT_EQ(profile_outlines(model, 13).error().kind, GeomFailure::Invalid) << "inside itself";
  EXPECT_EQ(profile_outlines(model, 14).error().kind, GeomFailure::NotFound);
  EXPECT_EQ(profile_outlines(model, 15).error().kind, GeomFailure::Invalid) << "no parts";
}

TEST(ProfileOutline, CentreLines) {
  auto model = parse_data(
      "#1=IFCCARTESIANPOINT((0.,0.));#2=IFCCARTESIANPOINT((10.,0.));"
      "#3=IFCCARTESIANPOINT((10.,10.));#4=IFCCARTESIANPOINT((0.,10.));"
      "#5=IFCPOLYLINE((#1,#2));#6=IFCPOLYLINE((#1,#2,#3));#7=IFCPOLYLINE((#1,#2,#3,#4,#1));"
      "#10=IFCCENTERLINEPROFILEDEF(.AREA.,$,#5,2.);"
      "#11=IFCCENTERLINEPROFILEDEF(.AREA.,$,#6,2.);"
      "#12=IFCCENTERLINEPROFILEDEF(.AREA.,$,#7,2.);"
      "#13=IFCCENTERLINEPROFILEDEF(.AREA.,$,#5,0.);");
  auto straight = profile_outline(model, 10);
  ASSERT_TRUE(straight.ok());
  // The band reaches half the thickness to either side, so y is ±1. The points go along the left
  // side and back along the right, which is clockwise, and that is why the areas below are taken
  // without their sign.
  expect_points(straight->outer, {{0, 1, 0}, {10, 1, 0}, {10, -1, 0}, {0, -1, 0}}, "straight");

  // A mitred band covers its thickness times the centre line's length.
  auto bent = profile_outline(model, 11);
  ASSERT_TRUE(bent.ok());
  // Each side of the band has one point per centre line point, the bend being a single mitre
  // point: 2 * 3 = 6. What the mitre adds outside it takes away inside, so the area stays 2 * 20 =
  // 40.
  EXPECT_EQ(bent->outer.size(), 6u);
  EXPECT_NEAR(std::fabs(area(bent->outer)), 40, 1e-9);

  auto ring = profile_outline(model, 12);
  ASSERT_TRUE(ring.ok());
  ASSERT_EQ(ring->holes.size(), 1u);
  // A closed centre line of side 10 makes a ring: the outer square has side 12 and area 144, the
  // inner one side 8 and area 64. The 80 between them equals the thickness 2 times the length 40.
  EXPECT_NEAR(std::fabs(area(ring->outer)), 144, 1e-9);
  EXPECT_NEAR(net_area(*ring), 80, 1e-9);

  EXPECT_FALSE(profile_outline(model, 13).ok()) << "no thickness";
}

TEST(ProfileOutline, NewSectionsSweepIntoClosedSolids) {
  struct Case {
    const char* name;
    const char* profile;  // as #10
  } cases[] = {
      {"hollow rectangle with fillets",
       "#10=IFCRECTANGLEHOLLOWPROFILEDEF(.AREA.,$,$,400.,200.,50.,10.,20.);"},
      {"hollow circle", "#10=IFCCIRCLEHOLLOWPROFILEDEF(.AREA.,$,$,50.,5.);"},
      {"filleted I", "#10=IFCISHAPEPROFILEDEF(.AREA.,$,$,200.,400.,10.,20.,15.,5.,$);"},
      {"C with bends", "#10=IFCCSHAPEPROFILEDEF(.AREA.,$,$,100.,50.,5.,20.,3.);"},
      {"mirrored L",
       "#1=IFCLSHAPEPROFILEDEF(.AREA.,$,$,100.,60.,10.,8.,4.,$);#2=IFCCARTESIANPOINT((0.,0.));"
       "#3=IFCDIRECTION((0.,-1.));#4=IFCCARTESIANTRANSFORMATIONOPERATOR2D($,#3,#2,$);"
       "#10=IFCDERIVEDPROFILEDEF(.AREA.,$,#1,#4,$);"},
      {"composite curve with an arc",
       "#1=IFCCARTESIANPOINT((0.,100.));#2=IFCCARTESIANPOINT((-200.,100.));"
       "#3=IFCCARTESIANPOINT((-200.,-100.));#4=IFCCARTESIANPOINT((0.,-100.));"
       "#5=IFCPOLYLINE((#1,#2,#3,#4));#6=IFCAXIS2PLACEMENT2D($,$);#7=IFCCIRCLE(#6,100.);"
       "#8=IFCTRIMMEDCURVE(#7,(#4),(#1),.T.,.CARTESIAN.);"
       "#11=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#5);"
       "#12=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#8);#13=IFCCOMPOSITECURVE((#11,#12),.F.);"
       "#10=IFCARBITRARYCLOSEDPROFILEDEF(.AREA.,$,#13);"},
      {"composite of a square and a tube apart",
       "#1=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,2.,2.);#2=IFCCARTESIANPOINT((10.,0.));"
       "#3=IFCAXIS2PLACEMENT2D(#2,$);#4=IFCCIRCLEHOLLOWPROFILEDEF(.AREA.,$,#3,1.,0.5);"
       "#10=IFCCOMPOSITEPROFILEDEF(.AREA.,$,(#1,#4),'two');"},
  };
  for (const Case& c : cases) {
    // The solid extrudes the profile by 10 with position and direction left null. Appending it
    // here lets each case supply just #10 and what that refers to, provided it leaves #20 free.
    auto model = parse_data(std::string(c.profile) + "#20=IFCEXTRUDEDAREASOLID(#10,$,$,10.);");
    // The outlines are read apart from the mesh to give the expected volume. Both readings must
    // use the same arc density, otherwise the volumes of round shapes would differ far beyond the
    // tolerance.
    auto outlines = profile_outlines(model, 10);
    ASSERT_TRUE(outlines.ok()) << c.name;
    ProductMesh mesh;
    mesh_extruded_area_solid(model, 20, Transform{}, mesh);
    testing::expect_well_formed(mesh, c.name);
    testing::expect_closed(mesh, c.name);
    double expected = 0;
    // A prism holds its depth times its net area, summed over the parts. For the square and the
    // tube that is 10 * (4 + 16 sin(π/16) * 0.75), about 63.4. The sum is right because the parts
    // lie apart and share no volume.
    for (const ProfileOutline& outline : *outlines) expected += 10 * net_area(outline);
    EXPECT_NEAR(testing::volume(mesh), expected, 1e-9 * expected) << c.name;
  }
}

// The estimate returns a plain number even for broken input, with no failure to handle. It is not
// an exact count: the T and U shapes are put at 12, though their sharp outlines have 8 points.
TEST(ProfilePointEstimate, Table) {
  auto model = parse_data(
      "#1=IFCCARTESIANPOINT((0.,0.));"
      "#5=IFCPOLYLINE((#1,#1,#1,#1,#1));#6=IFCPOLYLINE((#1));#7=IFCPOLYLINE($);"
      "#8=IFCCARTESIANPOINTLIST2D(((0.,0.),(1.,0.),(1.,1.),(0.,1.),(0.,0.),(0.,0.),(0.,0.),"
      "(0.,0.),(0.,0.),(0.,0.)));#9=IFCINDEXEDPOLYCURVE(#8,$,$);#19=IFCINDEXEDPOLYCURVE($,$,$);"
      "#10=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,1.,1.);"
      "#11=IFCRECTANGLEHOLLOWPROFILEDEF(.AREA.,$,$,1.,1.,0.1,$,$);"
      "#12=IFCCIRCLEPROFILEDEF(.AREA.,$,$,1.);#13=IFCCIRCLEHOLLOWPROFILEDEF(.AREA.,$,$,1.,0.1);"
      "#14=IFCISHAPEPROFILEDEF(.AREA.,$,$,1.,1.,0.1,0.1,$,$,$);"
      "#15=IFCTSHAPEPROFILEDEF(.AREA.,$,$,1.,1.,0.1,0.1,$,$,$,$,$);"
      "#16=IFCUSHAPEPROFILEDEF(.AREA.,$,$,1.,1.,0.1,0.1,$,$,$);"
      "#17=IFCLSHAPEPROFILEDEF(.AREA.,$,$,1.,1.,0.1,$,$,$,$);"
      "#18=IFCELLIPSEPROFILEDEF(.AREA.,$,$,2.,1.);"
      "#20=IFCARBITRARYCLOSEDPROFILEDEF(.AREA.,$,#5);"
      "#21=IFCARBITRARYPROFILEDEFWITHVOIDS(.AREA.,$,#5,(#6,#9,#99,#30));"
      "#22=IFCARBITRARYCLOSEDPROFILEDEF(.AREA.,$,$);"
      "#23=IFCARBITRARYCLOSEDPROFILEDEF(.AREA.,$,#7);"
      "#24=IFCARBITRARYCLOSEDPROFILEDEF(.AREA.,$,#19);"
      "#30=IFCCIRCLE($,1.);");
  struct Case {
    uint64_t id;
    // For #21 the parts add up to 30: 5 for the outer polyline, 3 for the one-point polyline
    // raised to a curve's minimum, 10 for the point list, 4 for the missing curve and 8 for the
    // circle. Repeated points count too, since the number of points written is what is measured.
    uint64_t expected;
  } cases[] = {
      {10, 4},  {11, 4},  {12, 32}, {13, 32}, {14, 12}, {15, 12}, {16, 12}, {17, 6}, {18, 8},
      {99, 4},                         // missing profile
      {20, 5},                         // polyline of 5 points
      {21, 5 + 3 + 10 + 4 + 8},        // short polyline, point list, missing curve, a circle
      {22, 4},                         // outer curve not a reference
      {23, 4},                         // polyline without a list counts 3, raised to the minimum
      {24, 4},                         // indexed curve without a point list
  };
  for (const Case& c : cases) {
    EXPECT_EQ(profile_point_estimate(model, c.id), c.expected) << "#" << c.id;
  }
}

}  // namespace
}  // namespace quarnix::geometry
