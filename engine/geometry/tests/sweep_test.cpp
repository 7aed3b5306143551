// Swept solids: revolutions, tapered extrusions, swept disks and profiles
// swept along a directrix.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "geometry/mesher.h"
#include "geometry/trig.h"
#include "ifc_text.h"
#include "mesh_checks.h"

namespace quarnix::geometry {
namespace {

using testing::expect_box;
using testing::expect_closed;
using testing::expect_well_formed;
using testing::parse_data;
using testing::position;
using testing::real;
using testing::volume;

// The shared start of every model: a root placement #3 at the origin.
const std::string kOrigin =
    "#1=IFCCARTESIANPOINT((0.,0.,0.));#2=IFCAXIS2PLACEMENT3D(#1,$,$);#3=IFCLOCALPLACEMENT($,#2);";

// A project #200 whose plane angle unit is the degree.
const std::string kDegrees =
    "#200=IFCPROJECT('p',$,'p',$,$,$,$,$,#201);#201=IFCUNITASSIGNMENT((#202));"
    "#203=IFCSIUNIT(*,.PLANEANGLEUNIT.,$,.RADIAN.);#204=IFCDIMENSIONALEXPONENTS(0,0,0,0,0,0,0);"
    "#205=IFCMEASUREWITHUNIT(IFCPLANEANGLEMEASURE(0.0174532925199433),#203);"
    "#202=IFCCONVERSIONBASEDUNIT(#204,.PLANEANGLEUNIT.,'DEGREE',#205);";

// A product #100 of `type` at the origin whose body is the item #6 that
// `data` defines.
std::string product(const std::string& data, const std::string& type = "IFCBUILDINGELEMENTPROXY") {
  return kOrigin + data + "#98=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#6));" +
         "#99=IFCPRODUCTDEFINITIONSHAPE($,$,(#98));#100=" + type + "('g',$,$,$,$,#3,#99,$,$);";
}

// Meshed in millimetres, in a model of `mm_per_unit` millimetres per length
// unit (0: none in force).
std::optional<ProductMesh> mesh(const std::string& data, double mm_per_unit = 0) {
  auto model = parse_data(data);
  PlacementCache cache;
  ArcTolerance unit(mm_per_unit);
  return mesh_product(model, 100, mm_per_unit > 0 ? mm_per_unit : 1.0, OpeningMap{}, cache);
}

// Every triangle has some area: points on a revolution's axis must close
// the faces that meet them to triangles, not leave slivers of nothing.
void expect_no_empty_triangles(const ProductMesh& m, const std::string& label) {
  for (size_t k = 0; k < m.indices.size(); k += 3) {
    Vec3 a = position(m, m.indices[k]), b = position(m, m.indices[k + 1]),
         c = position(m, m.indices[k + 2]);
    EXPECT_GT(length(cross(b - a, c - a)), 1e-9) << label << " triangle " << k / 3;
  }
}

// What a drawn solid must show: sound, closed, outward, in its box.
struct SolidCase {
  std::string name;
  std::string data;  // defines #6
  Vec3 lo, hi;
  double volume;
  double tolerance;  // relative, on the volume
};

void expect_solid(const SolidCase& c) {
  auto m = mesh(product(c.data));
  ASSERT_TRUE(m.has_value()) << c.name;
  expect_well_formed(*m, c.name);
  expect_closed(*m, c.name);
  expect_no_empty_triangles(*m, c.name);
  expect_box(*m, c.lo, c.hi, c.name);
  EXPECT_NEAR(volume(*m), c.volume, c.volume * c.tolerance) << c.name;
}

// The area of the 32-gon that stands for a circle.
double section(double r) { return 16 * r * r * std::sin(2 * M_PI / 32); }

// ---------------------------------------------------------------------------
// Revolutions

// #22: a 2 x 4 rectangle centred at (5, 0); #31: the profile plane's Y axis.
const std::string kRing =
    "#20=IFCCARTESIANPOINT((5.,0.));#21=IFCAXIS2PLACEMENT2D(#20,$);"
    "#22=IFCRECTANGLEPROFILEDEF(.AREA.,$,#21,2.,4.);"
    "#30=IFCDIRECTION((0.,1.,0.));#31=IFCAXIS1PLACEMENT(#1,#30);";

// #25: a right triangle with its legs of 2 on the axes, one of them on the
// Y axis of revolution.
const std::string kTriangle =
    "#23=IFCCARTESIANPOINT((0.,0.));#24=IFCCARTESIANPOINT((2.,0.));#26=IFCCARTESIANPOINT((0.,2.));"
    "#27=IFCPOLYLINE((#23,#24,#26,#23));#25=IFCARBITRARYCLOSEDPROFILEDEF(.AREA.,$,#27);";

// #46: a square of 2 centred at (5, 0) with a square hole of 1 in it.
const std::string kHollowSquare =
    "#40=IFCCARTESIANPOINT((4.,-1.));#41=IFCCARTESIANPOINT((6.,-1.));#42=IFCCARTESIANPOINT((6.,1.));"
    "#43=IFCCARTESIANPOINT((4.,1.));#44=IFCPOLYLINE((#40,#41,#42,#43,#40));"
    "#50=IFCCARTESIANPOINT((4.5,-0.5));#51=IFCCARTESIANPOINT((5.5,-0.5));"
    "#52=IFCCARTESIANPOINT((5.5,0.5));#53=IFCCARTESIANPOINT((4.5,0.5));"
    "#54=IFCPOLYLINE((#50,#51,#52,#53,#50));"
    "#46=IFCARBITRARYPROFILEDEFWITHVOIDS(.AREA.,$,#44,(#54));";

TEST(Revolution, ClosedSolidsOfPappusVolume) {
  const double pi = M_PI;
  // The 32 segments per turn give a polygon, not a circle: within 1 %.
  const double tol = 0.01;
  const SolidCase cases[] = {
      {"full turn", kRing + "#6=IFCREVOLVEDAREASOLID(#22,$,#31,6.283185307179586);", {-6, -2, -6},
       {6, 2, 6}, 8 * 2 * pi * 5, tol},
      {"more than a turn is one turn", kRing + "#6=IFCREVOLVEDAREASOLID(#22,$,#31,10.);",
       {-6, -2, -6}, {6, 2, 6}, 8 * 2 * pi * 5, tol},
      {"quarter turn, capped", kRing + "#6=IFCREVOLVEDAREASOLID(#22,$,#31,1.5707963267948966);",
       {0, -2, -6}, {6, 2, 0}, 8 * pi / 2 * 5, tol},
      {"quarter turn backwards", kRing + "#6=IFCREVOLVEDAREASOLID(#22,$,#31,-1.5707963267948966);",
       {0, -2, 0}, {6, 2, 6}, 8 * pi / 2 * 5, tol},
      {"quarter turn in degrees", kDegrees + kRing + "#6=IFCREVOLVEDAREASOLID(#22,$,#31,90.);",
       {0, -2, -6}, {6, 2, 0}, 8 * pi / 2 * 5, tol},
      {"placed by its position",
       kRing + "#60=IFCCARTESIANPOINT((0.,0.,10.));#61=IFCAXIS2PLACEMENT3D(#60,$,$);"
               "#6=IFCREVOLVEDAREASOLID(#22,#61,#31,1.5707963267948966);",
       {0, -2, 4}, {6, 2, 10}, 8 * pi / 2 * 5, tol},
      {"axis away from the origin",
       kRing + "#62=IFCCARTESIANPOINT((2.,0.,0.));#63=IFCAXIS1PLACEMENT(#62,#30);"
               "#6=IFCREVOLVEDAREASOLID(#22,$,#63,6.283185307179586);",
       {-2, -2, -4}, {6, 2, 4}, 8 * 2 * pi * 3, tol},
      {"cone: profile points on the axis", kTriangle + "#30=IFCDIRECTION((0.,1.,0.));"
       "#31=IFCAXIS1PLACEMENT(#1,#30);#6=IFCREVOLVEDAREASOLID(#25,$,#31,6.283185307179586);",
       {-2, 0, -2}, {2, 2, 2}, 2 * 2 * pi * 2 / 3, tol},
      {"part of a cone", kTriangle + "#30=IFCDIRECTION((0.,1.,0.));"
       "#31=IFCAXIS1PLACEMENT(#1,#30);#6=IFCREVOLVEDAREASOLID(#25,$,#31,3.141592653589793);",
       {-2, 0, -2}, {2, 2, 0}, 2 * pi * 2 / 3, tol},
      {"profile with a hole, full turn", kHollowSquare + "#30=IFCDIRECTION((0.,1.,0.));"
       "#31=IFCAXIS1PLACEMENT(#1,#30);#6=IFCREVOLVEDAREASOLID(#46,$,#31,6.283185307179586);",
       {-6, -1, -6}, {6, 1, 6}, 3 * 2 * pi * 5, tol},
      {"profile with a hole, half turn", kHollowSquare + "#30=IFCDIRECTION((0.,1.,0.));"
       "#31=IFCAXIS1PLACEMENT(#1,#30);#6=IFCREVOLVEDAREASOLID(#46,$,#31,3.141592653589793);",
       {-6, -1, -6}, {6, 1, 0}, 3 * pi * 5, tol},
      // The 2 x 4 rectangle shrinking to 1 x 2 about the same centre over a
      // quarter turn: the section's area 2 (2 - t)^2 averages 14 / 3, and
      // the straight blend between rings is good to 2 %.
      {"tapered, quarter turn",
       kRing + "#64=IFCRECTANGLEPROFILEDEF(.AREA.,$,#21,1.,2.);"
               "#6=IFCREVOLVEDAREASOLIDTAPERED(#22,$,#31,1.5707963267948966,#64);",
       {0, -2, -5.5}, {6, 2, 0}, 14.0 / 3 * pi / 2 * 5, 0.02},
  };
  for (const SolidCase& c : cases) expect_solid(c);
}

TEST(Revolution, SplitForItsFarthestPointTheSameInAnyUnit) {
  // A rectangle from radius `inner` to `outer` and `height` high, turned
  // about the Y axis: a washer and a tank's wall, whole and a quarter of
  // them. The rings are n-gons for the outer radius, so the volume is that
  // of the n-gon ring, a little below the exact one.
  struct Case {
    const char* name;
    double inner, outer, height;  // millimetres
    int per_turn;
  } cases[] = {{"washer", 3, 6, 2, 8}, {"tank wall", 2990, 3000, 6000, 128}};
  for (const Case& c : cases) {
    for (double turn : {2 * kPi, kPi / 2}) {
      const int n = c.per_turn * static_cast<int>(std::lround(turn / (kPi / 2))) / 4;
      const double ring = n / 2.0 * std::sin(turn / n) * (c.outer * c.outer - c.inner * c.inner);
      std::string label = std::string(c.name) + (turn > kPi ? ", whole" : ", a quarter");
      std::optional<ProductMesh> in_mm;
      for (double mm_per_unit : {1.0, 1000.0}) {
        auto in_unit = [&](double mm) { return real(mm / mm_per_unit); };
        auto m = mesh(product("#20=IFCCARTESIANPOINT((" + in_unit((c.inner + c.outer) / 2) + ",0.));"
                              "#21=IFCAXIS2PLACEMENT2D(#20,$);#22=IFCRECTANGLEPROFILEDEF(.AREA.,$,#21," +
                              in_unit(c.outer - c.inner) + "," + in_unit(c.height) + ");"
                              "#30=IFCDIRECTION((0.,1.,0.));#31=IFCAXIS1PLACEMENT(#1,#30);"
                              "#6=IFCREVOLVEDAREASOLID(#22,$,#31," + real(turn) + ");"),
                      mm_per_unit);
        ASSERT_TRUE(m.has_value()) << label;
        expect_well_formed(*m, label);
        expect_closed(*m, label, 1e-6 * c.outer);
        EXPECT_NEAR(volume(*m), ring * c.height, 1e-9 * ring * c.height) << label;
        if (!in_mm) {
          in_mm = std::move(m);
          continue;
        }
        ASSERT_EQ(m->vertex_count(), in_mm->vertex_count()) << label;
        for (uint32_t i = 0; i < m->vertex_count(); ++i) {
          EXPECT_LT(length(position(*m, i) - position(*in_mm, i)), 1e-9 * c.outer) << label;
        }
      }
    }
  }
}

TEST(Revolution, TaperedBetweenCirclesOfTwoSizesInAnyUnit) {
  // A circle of 500 mm at 5 m from the axis shrinking to one of 200 mm
  // over a quarter turn. Each circle alone would take its own count (72
  // and 48 a turn in a metre model); read together they share the finer,
  // so the taper stands instead of falling back to the plain revolution.
  for (double mm_per_unit : {0.0, 1.0, 1000.0}) {
    double unit = mm_per_unit > 0 ? mm_per_unit : 1.0;
    auto in_unit = [&](double mm) { return real(mm / unit); };
    std::string label = "unit " + std::to_string(mm_per_unit);
    auto m = mesh(product("#20=IFCCARTESIANPOINT((" + in_unit(5000) + ",0.));#21=IFCAXIS2PLACEMENT2D(#20,$);"
                          "#22=IFCCIRCLEPROFILEDEF(.AREA.,$,#21," + in_unit(500) + ");"
                          "#23=IFCCIRCLEPROFILEDEF(.AREA.,$,#21," + in_unit(200) + ");"
                          "#30=IFCDIRECTION((0.,1.,0.));#31=IFCAXIS1PLACEMENT(#1,#30);"
                          "#6=IFCREVOLVEDAREASOLIDTAPERED(#22,$,#31,1.5707963267948966,#23);"),
                  mm_per_unit);
    ASSERT_TRUE(m.has_value()) << label;
    expect_well_formed(*m, label);
    expect_closed(*m, label, 1e-3);
    // The end circle lies across -Z, from 4.8 m to 5.2 m out, and the rings
    // just before it reach a little further as they turn; the plain
    // revolution of the start circle would reach 5.5 m.
    EXPECT_LE(testing::box(*m).min.z, -5200 + 1e-6) << label;
    EXPECT_GT(testing::box(*m).min.z, -5210) << label;
  }
}

TEST(Revolution, UnreadableDrawsNothing) {
  const std::string cases[] = {
      kRing + "#6=IFCREVOLVEDAREASOLID(#22,$,#31,0.);",
      kRing + "#6=IFCREVOLVEDAREASOLID(#22,$,#31,$);",
      kRing + "#6=IFCREVOLVEDAREASOLID(#22,$,#31,1.E400);",
      kRing + "#6=IFCREVOLVEDAREASOLID(#22,$,$,1.);",
      kRing + "#6=IFCREVOLVEDAREASOLID($,$,#31,1.);",
      // An axis along the profile's normal turns nothing out of the plane.
      kRing + "#64=IFCDIRECTION((0.,0.,1.));#65=IFCAXIS1PLACEMENT(#1,#64);"
              "#6=IFCREVOLVEDAREASOLID(#22,$,#65,1.);",
      kRing + "#65=IFCAXIS1PLACEMENT(#1,$);#6=IFCREVOLVEDAREASOLID(#22,$,#65,1.);",
      kRing + "#64=IFCDIRECTION((1.E400,1.,0.));#65=IFCAXIS1PLACEMENT(#1,#64);"
              "#6=IFCREVOLVEDAREASOLID(#22,$,#65,1.);",
      // A profile centred on the axis has nothing to sweep out.
      kRing + "#66=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,2.,4.);"
              "#6=IFCREVOLVEDAREASOLID(#66,$,#31,1.);",
      kRing + "#66=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,1.E400,4.);"
              "#6=IFCREVOLVEDAREASOLID(#66,$,#31,1.);",
  };
  for (const std::string& c : cases) EXPECT_FALSE(mesh(product(c)).has_value()) << c;
}

// ---------------------------------------------------------------------------
// Tapered extrusions

// #4: a 4 x 2 rectangle; #5: a 2 x 1 rectangle.
const std::string kRectangles =
    "#4=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,4.,2.);#5=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,2.,1.);";

TEST(TaperedExtrusion, WallsJoinTheTwoProfiles) {
  // A frustum of a pyramid: h/3 (A1 + A2 + sqrt(A1 A2)).
  const double frustum = 10.0 / 3 * (8 + 2 + 4);
  const SolidCase cases[] = {
      {"similar rectangles", kRectangles + "#6=IFCEXTRUDEDAREASOLIDTAPERED(#4,$,$,10.,#5);",
       {-2, -1, 0}, {2, 1, 10}, frustum, 1e-12},
      {"end profile moved aside",
       kRectangles + "#7=IFCCARTESIANPOINT((1.,0.5));#8=IFCAXIS2PLACEMENT2D(#7,$);"
                     "#9=IFCRECTANGLEPROFILEDEF(.AREA.,$,#8,2.,1.);"
                     "#6=IFCEXTRUDEDAREASOLIDTAPERED(#4,$,$,10.,#9);",
       {-2, -1, 0}, {2, 1, 10}, frustum, 1e-12},
      {"extruded backwards, still outward",
       kRectangles + "#6=IFCEXTRUDEDAREASOLIDTAPERED(#4,$,$,-10.,#5);", {-2, -1, -10}, {2, 1, 0},
       frustum, 1e-12},
      {"along a slanted direction",
       kRectangles + "#7=IFCDIRECTION((0.,3.,4.));#6=IFCEXTRUDEDAREASOLIDTAPERED(#4,$,#7,10.,#5);",
       {-2, -1, 0}, {2, 6.5, 8}, frustum * 0.8, 1e-12},
      {"end profile of another kind: the start extruded",
       kRectangles + "#9=IFCCIRCLEPROFILEDEF(.AREA.,$,$,1.);"
                     "#6=IFCEXTRUDEDAREASOLIDTAPERED(#4,$,$,10.,#9);",
       {-2, -1, 0}, {2, 1, 10}, 80, 1e-12},
      {"unreadable end profile: the start extruded",
       kRectangles + "#6=IFCEXTRUDEDAREASOLIDTAPERED(#4,$,$,10.,$);", {-2, -1, 0}, {2, 1, 10}, 80,
       1e-12},
      // A 4 x 4 square with a 2 x 2 hole narrowing to 2 x 2 with 1 x 1 over
      // 6: a frustum less a frustum.
      {"hollow profiles",
       "#20=IFCCARTESIANPOINT((-2.,-2.));#21=IFCCARTESIANPOINT((2.,-2.));"
       "#22=IFCCARTESIANPOINT((2.,2.));#23=IFCCARTESIANPOINT((-2.,2.));"
       "#24=IFCPOLYLINE((#20,#21,#22,#23,#20));"
       "#25=IFCCARTESIANPOINT((-1.,-1.));#26=IFCCARTESIANPOINT((1.,-1.));"
       "#27=IFCCARTESIANPOINT((1.,1.));#28=IFCCARTESIANPOINT((-1.,1.));"
       "#29=IFCPOLYLINE((#25,#26,#27,#28,#25));"
       "#30=IFCARBITRARYPROFILEDEFWITHVOIDS(.AREA.,$,#24,(#29));"
       "#31=IFCCARTESIANPOINT((-1.,-1.));#32=IFCCARTESIANPOINT((1.,-1.));"
       "#33=IFCCARTESIANPOINT((1.,1.));#34=IFCCARTESIANPOINT((-1.,1.));"
       "#35=IFCPOLYLINE((#31,#32,#33,#34,#31));"
       "#36=IFCCARTESIANPOINT((-0.5,-0.5));#37=IFCCARTESIANPOINT((0.5,-0.5));"
       "#38=IFCCARTESIANPOINT((0.5,0.5));#39=IFCCARTESIANPOINT((-0.5,0.5));"
       "#40=IFCPOLYLINE((#36,#37,#38,#39,#36));"
       "#41=IFCARBITRARYPROFILEDEFWITHVOIDS(.AREA.,$,#35,(#40));"
       "#6=IFCEXTRUDEDAREASOLIDTAPERED(#30,$,$,6.,#41);",
       {-2, -2, 0}, {2, 2, 6}, 2.0 * (16 + 4 + 8) - 2.0 * (4 + 1 + 2), 1e-12},
  };
  for (const SolidCase& c : cases) expect_solid(c);
}

TEST(TaperedExtrusion, UnreadableDrawsNothing) {
  const std::string cases[] = {
      kRectangles + "#6=IFCEXTRUDEDAREASOLIDTAPERED(#4,$,$,0.,#5);",
      kRectangles + "#6=IFCEXTRUDEDAREASOLIDTAPERED($,$,$,10.,#5);",
      kRectangles + "#6=IFCEXTRUDEDAREASOLIDTAPERED(#4,$,$,1.E400,#5);",
  };
  for (const std::string& c : cases) EXPECT_FALSE(mesh(product(c)).has_value()) << c;
}

// ---------------------------------------------------------------------------
// Swept disks

// #14: an L in the XZ plane, 1000 along X then 500 up.
const std::string kL =
    "#10=IFCCARTESIANPOINT((0.,0.,0.));#11=IFCCARTESIANPOINT((1000.,0.,0.));"
    "#12=IFCCARTESIANPOINT((1000.,0.,500.));#14=IFCPOLYLINE((#10,#11,#12));";

// A path along X, Y, Z and Y again, 40 long: its turns are not in one
// plane, so the disk must be carried round without twisting to meet itself.
const std::string kZigzag =
    "#10=IFCCARTESIANPOINT((0.,0.,0.));#11=IFCCARTESIANPOINT((10.,0.,0.));"
    "#12=IFCCARTESIANPOINT((10.,10.,0.));#13=IFCCARTESIANPOINT((10.,10.,10.));"
    "#15=IFCCARTESIANPOINT((10.,20.,10.));#14=IFCPOLYLINE((#10,#11,#12,#13,#15));";

TEST(SweptDisk, TubesClosedAtTheirJoints) {
  const double a = section(8), hollow = section(8) - section(4);
  const double zigzag = 40;
  const double n = std::sqrt(10001.0);  // the hairpin's return length
  const SolidCase cases[] = {
      // Mitred joints: each straight piece, cut square at one end and on
      // the mitre at the other, holds the section times its axis length.
      {"L", kL + "#6=IFCSWEPTDISKSOLID(#14,8.,$,$,$);", {0, -8, -8}, {1008, 8, 500}, a * 1500,
       1e-9},
      {"L, hollow", kL + "#6=IFCSWEPTDISKSOLID(#14,8.,4.,$,$);", {0, -8, -8}, {1008, 8, 500},
       hollow * 1500, 1e-9},
      {"inner radius as wide as the disk is ignored", kL + "#6=IFCSWEPTDISKSOLID(#14,8.,8.,$,$);",
       {0, -8, -8}, {1008, 8, 500}, a * 1500, 1e-9},
      {"start and end parameters ignored", kL + "#6=IFCSWEPTDISKSOLID(#14,8.,$,0.,0.5);",
       {0, -8, -8}, {1008, 8, 500}, a * 1500, 1e-9},
      {"polygonal kind without a fillet", kL + "#6=IFCSWEPTDISKSOLIDPOLYGONAL(#14,8.,$,$,$,$);",
       {0, -8, -8}, {1008, 8, 500}, a * 1500, 1e-9},
      // The fillet takes 20 off each leg and puts back an arc of 8 chords.
      {"polygonal kind, filleted", kL + "#6=IFCSWEPTDISKSOLIDPOLYGONAL(#14,8.,$,$,$,20.);",
       {0, -8, -8}, {1008, 8, 500}, a * (1460 + 320 * std::sin(M_PI / 32)), 1e-9},
      // Legs of 10 leave room for a fillet of 5 at most.
      {"polygonal kind, fillet wider than its legs",
       "#10=IFCCARTESIANPOINT((0.,0.,0.));#11=IFCCARTESIANPOINT((10.,0.,0.));"
       "#12=IFCCARTESIANPOINT((10.,10.,0.));#14=IFCPOLYLINE((#10,#11,#12));"
       "#6=IFCSWEPTDISKSOLIDPOLYGONAL(#14,1.,$,$,$,100.);",
       {0, -1, -1}, {11, 10, 1}, section(1) * (10 + 80 * std::sin(M_PI / 32)), 1e-9},
      {"zigzag", kZigzag + "#6=IFCSWEPTDISKSOLID(#14,1.,$,$,$);", {0, -1, -1}, {11, 20, 11},
       section(1) * zigzag, 1e-9},
      {"zigzag, hollow", kZigzag + "#6=IFCSWEPTDISKSOLID(#14,1.,0.5,$,$);", {0, -1, -1},
       {11, 20, 11}, (section(1) - section(0.5)) * zigzag, 1e-9},
      // A hairpin cannot be mitred: two capped pieces.
      {"hairpin",
       "#10=IFCCARTESIANPOINT((0.,0.,0.));#11=IFCCARTESIANPOINT((100.,0.,0.));"
       "#12=IFCCARTESIANPOINT((0.,1.,0.));#14=IFCPOLYLINE((#10,#11,#12));"
       "#6=IFCSWEPTDISKSOLID(#14,2.,$,$,$);",
       {-2 / n, -2, -2}, {100 + 2 / n, 1 + 200 / n, 2}, section(2) * (100 + n), 1e-9},
      {"directrix over an indexed point list",
       "#13=IFCCARTESIANPOINTLIST2D(((0.,0.),(10.,0.),(10.,10.)));"
       "#14=IFCINDEXEDPOLYCURVE(#13,$,$);#6=IFCSWEPTDISKSOLIDPOLYGONAL(#14,1.,$,$,$,$);",
       {0, -1, -1}, {11, 10, 1}, section(1) * 20, 1e-9},
  };
  for (const SolidCase& c : cases) expect_solid(c);
}

// A directrix that comes back to its start: a ring of four mitred legs.
const std::string kSquareLoop =
    "#10=IFCCARTESIANPOINT((0.,0.,0.));#11=IFCCARTESIANPOINT((10.,0.,0.));"
    "#12=IFCCARTESIANPOINT((10.,10.,0.));#13=IFCCARTESIANPOINT((0.,10.,0.));"
    "#14=IFCPOLYLINE((#10,#11,#12,#13,#10));";

TEST(SweptDisk, ClosedDirectrixMakesARing) {
  expect_solid({"ring", kSquareLoop + "#6=IFCSWEPTDISKSOLID(#14,1.,$,$,$);", {-1, -1, -1},
                {11, 11, 1}, section(1) * 40, 1e-9});
  expect_solid({"hollow ring", kSquareLoop + "#6=IFCSWEPTDISKSOLID(#14,1.,0.5,$,$);", {-1, -1, -1},
                {11, 11, 1}, (section(1) - section(0.5)) * 40, 1e-9});
  // No caps inside the ring: only the legs' quads.
  auto m = mesh(product(kSquareLoop + "#6=IFCSWEPTDISKSOLID(#14,1.,$,$,$);"));
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->vertex_count(), 4u * 32 * 4);
}

TEST(SweptDisk, HollowTubeHasAnInnerWall) {
  auto m = mesh(product(kL + "#6=IFCSWEPTDISKSOLID(#14,8.,4.,$,$);", "IFCPIPESEGMENT"));
  ASSERT_TRUE(m.has_value());
  // Points at the inner radius from the directrix, on both legs.
  int inner = 0;
  for (uint32_t i = 0; i < m->vertex_count(); ++i) {
    Vec3 p = position(*m, i);
    double r = p.x < 1000 - 8 ? std::hypot(p.y, p.z) : std::hypot(p.x - 1000, p.y);
    if (std::fabs(r - 4) < 1e-9) ++inner;
  }
  EXPECT_GT(inner, 0);
}

TEST(SweptDisk, DisksAndFilletsFollowTheirRadiiUnderAUnit) {
  // In millimetres: the disk of 8 takes 12 points a turn, its hole of 4
  // takes 8, and a fillet of 200 a quarter turn of 48 a turn, 12 chords.
  auto ngon = [](int n, double r) { return n / 2.0 * r * r * std::sin(2 * M_PI / n); };
  const double hollow = ngon(12, 8) - ngon(8, 4);
  const double filleted_axis = 1100 + 12 * 400 * std::sin(M_PI / 48);
  struct Case {
    const char* name;
    std::string data;
    double volume;
  } cases[] = {
      {"hollow L", kL + "#6=IFCSWEPTDISKSOLID(#14,8.,4.,$,$);", hollow * 1500},
      {"filleted L", kL + "#6=IFCSWEPTDISKSOLIDPOLYGONAL(#14,8.,$,$,$,200.);",
       ngon(12, 8) * filleted_axis},
  };
  for (const Case& c : cases) {
    auto m = mesh(product(c.data), 1.0);
    ASSERT_TRUE(m.has_value()) << c.name;
    expect_well_formed(*m, c.name);
    expect_closed(*m, c.name);
    EXPECT_NEAR(volume(*m), c.volume, 1e-9 * c.volume) << c.name;
  }
}

TEST(SweptDisk, UnreadableDrawsNothing) {
  const std::string points =
      "#10=IFCCARTESIANPOINT((0.,0.,0.));#11=IFCCARTESIANPOINT((5.,0.,0.));"
      "#12=IFCCARTESIANPOINT((1.E400,0.,0.));#14=IFCPOLYLINE((#10,#11));"
      "#15=IFCTRIMMEDCURVE($,$,$,.T.,.CARTESIAN.);#16=IFCPOLYLINE((#10,#10));"
      "#17=IFCPOLYLINE((#10));#18=IFCPOLYLINE((#10,#12,#11));";
  const char* cases[] = {
      "#6=IFCSWEPTDISKSOLID(#14,0.,$,$,$);",
      "#6=IFCSWEPTDISKSOLID(#14,-2.,$,$,$);",
      "#6=IFCSWEPTDISKSOLID(#14,$,$,$,$);",
      "#6=IFCSWEPTDISKSOLID(#14,1.E400,$,$,$);",
      "#6=IFCSWEPTDISKSOLID($,2.,$,$,$);",
      "#6=IFCSWEPTDISKSOLID(#15,2.,$,$,$);",  // a curve that cannot be read
      "#6=IFCSWEPTDISKSOLID(#16,2.,$,$,$);",  // one distinct point
      "#6=IFCSWEPTDISKSOLID(#17,2.,$,$,$);",  // one point
      "#6=IFCSWEPTDISKSOLID(#18,2.,$,$,$);",  // a point at infinity
  };
  for (const char* c : cases) {
    EXPECT_FALSE(mesh(product(points + c, "IFCPIPESEGMENT")).has_value()) << c;
  }
}

// A body mapped through a mirroring operator (scale -1) keeps its faces
// outward.
TEST(SweptDisk, MirroredCopyStaysOutward) {
  auto m = mesh(kOrigin + kL +
                "#60=IFCSWEPTDISKSOLID(#14,8.,4.,$,$);"
                "#61=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#60));"
                "#62=IFCREPRESENTATIONMAP(#2,#61);"
                "#63=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#1,-1.,$);"
                "#6=IFCMAPPEDITEM(#62,#63);"
                "#98=IFCSHAPEREPRESENTATION($,'Body','MappedRepresentation',(#6));"
                "#99=IFCPRODUCTDEFINITIONSHAPE($,$,(#98));"
                "#100=IFCRAILING('g',$,$,$,$,#3,#99,$,$);");
  ASSERT_TRUE(m.has_value());
  expect_well_formed(*m, "mirrored");
  expect_closed(*m, "mirrored");
  expect_box(*m, {-1008, -8, -500}, {0, 8, 8}, "mirrored");
  EXPECT_NEAR(volume(*m), (section(8) - section(4)) * 1500, 1e-6);
}

// ---------------------------------------------------------------------------
// Profiles swept along a directrix

// #4: a 2 x 1 rectangle; #14: an L in the XY plane, 10 along X then 10
// along Y.
const std::string kBeam =
    "#4=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,2.,1.);"
    "#10=IFCCARTESIANPOINT((0.,0.,0.));#11=IFCCARTESIANPOINT((10.,0.,0.));"
    "#12=IFCCARTESIANPOINT((10.,10.,0.));#14=IFCPOLYLINE((#10,#11,#12));"
    "#15=IFCDIRECTION((0.,0.,1.));#16=IFCPLANE(#2);";

TEST(DirectrixSweep, ProfileFramesAlongThePath) {
  const double h = 1 / std::sqrt(2.0);
  const SolidCase cases[] = {
      // The profile's X (2 long) stands up; its Y (1) lies across the path.
      {"fixed reference up", kBeam + "#6=IFCFIXEDREFERENCESWEPTAREASOLID(#4,$,#14,$,$,#15);",
       {0, -0.5, -1}, {10.5, 10, 1}, 40, 1e-12},
      // The profile's X (2 long) along the plane's normal, as with the
      // fixed reference up.
      {"on a plane", kBeam + "#6=IFCSURFACECURVESWEPTAREASOLID(#4,$,#14,$,$,#16);",
       {0, -0.5, -1}, {10.5, 10, 1}, 40, 1e-12},
      {"on a plane, placed by its position",
       kBeam + "#17=IFCCARTESIANPOINT((0.,0.,5.));#18=IFCAXIS2PLACEMENT3D(#17,$,$);"
               "#6=IFCSURFACECURVESWEPTAREASOLID(#4,#18,#14,$,$,#16);",
       {0, -0.5, 4}, {10.5, 10, 6}, 40, 1e-12},
      // Along a cylinder's surface the normal points away from its axis: a
      // chord from (10, 0) to (0, 10) around Z has its X (2 long) along
      // (1, 1, 0) / sqrt 2 and its Y (1 long) up.
      {"on a cylinder",
       "#4=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,2.,1.);"
       "#10=IFCCARTESIANPOINT((10.,0.,0.));#11=IFCCARTESIANPOINT((0.,10.,0.));"
       "#14=IFCPOLYLINE((#10,#11));#16=IFCCYLINDRICALSURFACE(#2,10.);"
       "#6=IFCSURFACECURVESWEPTAREASOLID(#4,$,#14,$,$,#16);",
       {-h, -h, -0.5}, {10 + h, 10 + h, 0.5}, 2 * std::sqrt(200.0), 1e-12},
      // The hollow square (centred 5 out along the profile's X) up Z, then
      // along X: X stays the fixed Y, the bend's own axis.
      {"hollow profile keeps its hole",
       kHollowSquare +
           "#10=IFCCARTESIANPOINT((0.,0.,0.));#11=IFCCARTESIANPOINT((0.,0.,10.));"
           "#12=IFCCARTESIANPOINT((10.,0.,10.));#14=IFCPOLYLINE((#10,#11,#12));"
           "#15=IFCDIRECTION((0.,1.,0.));"
           "#6=IFCFIXEDREFERENCESWEPTAREASOLID(#46,$,#14,$,$,#15);",
       {-1, 4, 0}, {10, 6, 11}, 3.0 * 20, 1e-12},
  };
  for (const SolidCase& c : cases) expect_solid(c);
}

TEST(DirectrixSweep, UnreadableDrawsNothing) {
  const std::string cases[] = {
      kBeam + "#6=IFCFIXEDREFERENCESWEPTAREASOLID(#4,$,#14,$,$,$);",
      kBeam + "#6=IFCFIXEDREFERENCESWEPTAREASOLID(#4,$,$,$,$,#15);",
      kBeam + "#6=IFCFIXEDREFERENCESWEPTAREASOLID($,$,#14,$,$,#15);",
      kBeam + "#17=IFCPOLYLINE((#10));#6=IFCFIXEDREFERENCESWEPTAREASOLID(#4,$,#17,$,$,#15);",
      kBeam + "#6=IFCSURFACECURVESWEPTAREASOLID(#4,$,#14,$,$,$);",
      kBeam + "#17=IFCSPHERICALSURFACE(#2,4.);#6=IFCSURFACECURVESWEPTAREASOLID(#4,$,#14,$,$,#17);",
      kBeam + "#17=IFCCARTESIANPOINT((1.E400,0.,0.));#18=IFCPOLYLINE((#10,#17));"
              "#6=IFCSURFACECURVESWEPTAREASOLID(#4,$,#18,$,$,#16);",
  };
  for (const std::string& c : cases) EXPECT_FALSE(mesh(product(c)).has_value()) << c;
}

}  // namespace
}  // namespace quarnix::geometry
