#include "geometry/profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geometry/polygon.h"
#include "ifc_text.h"

namespace quarnix::geometry {
namespace {

using testing::parse_data;

void expect_points(const std::vector<Vec3>& actual, const std::vector<Vec3>& expected,
                   const std::string& label) {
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
  EXPECT_EQ(c[0].x, 5.0);
  EXPECT_EQ(c[0].y, 0.0);
  EXPECT_NEAR(c[8].x, 0.0, 1e-15);
  EXPECT_EQ(c[8].y, 5.0);  // angle π/2
  EXPECT_EQ(c[16].x, -5.0);
  EXPECT_GT(signed_area2(c), 0.0);
  EXPECT_EQ(circle_polygon(1e-6).size(), 32u);  // fixed count, whatever the radius

  auto unit = circle_polygon(1);
  for (int k = 0; k < 32; ++k) {
    double a = (static_cast<double>(k) * 6.283185307179586) * 0.03125;
    EXPECT_DOUBLE_EQ(unit[k].x, std::cos(a)) << k;
    EXPECT_DOUBLE_EQ(unit[k].y, std::sin(a)) << k;
  }
}

// Each case defines the profile as #10.
struct OutlineCase {
  const char* name;
  const char* data;
  std::vector<Vec3> outer;  // empty: the profile fails
};

TEST(ProfileOutline, ParametricShapes) {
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
    if (c.outer.empty()) {
      EXPECT_FALSE(outline.ok()) << c.name;
      continue;
    }
    ASSERT_TRUE(outline.ok()) << c.name;
    expect_points(outline->outer, c.outer, c.name);
    EXPECT_TRUE(outline->holes.empty()) << c.name;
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

  auto voids = profile_outline(model, 21);
  ASSERT_TRUE(voids.ok());
  EXPECT_EQ(voids->outer.size(), 5u);
  ASSERT_EQ(voids->holes.size(), 2u) << "the two-point curve and the broken one are dropped";
  expect_points(voids->holes[0], {{4, 4, 0}, {6, 4, 0}, {6, 6, 0}}, "hole");

  EXPECT_FALSE(profile_outline(model, 22).ok()) << "an outer curve with a missing point";
  EXPECT_FALSE(profile_outline(model, 23).ok());
  EXPECT_FALSE(profile_outline(model, 24).ok());

  auto indexed = curve_points(model, 31);
  ASSERT_TRUE(indexed.ok());
  expect_points(*indexed, {{0, 0, 0}, {4, 0, 0}, {4, 3, 0}}, "indexed polycurve");
  for (uint64_t id : {32u, 34u}) {  // a line segment over all points, a 3D point list
    auto same = curve_points(model, id);
    ASSERT_TRUE(same.ok()) << id;
    expect_points(*same, {{0, 0, 0}, {4, 0, 0}, {4, 3, 0}}, "same polycurve");
  }
  EXPECT_TRUE(curve_points(model, 36).ok()) << "two points make a line";
  EXPECT_FALSE(curve_points(model, 38).ok()) << "a coordinate that is not a number";
  EXPECT_TRUE(curve_points(model, 39).ok()) << "no segments parameter at all";
  EXPECT_TRUE(profile_outline(model, 40).ok());
  EXPECT_EQ(profile_outline(model, 42).error().kind, GeomFailure::Invalid) << "no basis curve";
  EXPECT_EQ(profile_outline(model, 99).error().kind, GeomFailure::NotFound);
}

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
