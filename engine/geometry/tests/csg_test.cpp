/*
 * Builds small IFC models as text, meshes their single product with mesh_product and checks the
 * resulting solid. A test writes the item #50 and whatever it refers to; mesh() adds the
 * placement, the representation and the product round it. The mesh is then held against the box
 * and volume worked out for that solid, and mostly also checked for being closed. Round solids are
 * meshed as polygons inside the true surface, so their volumes are compared with polygon areas or
 * with bounds a little below the exact value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "geometry/mesher.h"
#include "geometry/trig.h"
#include "ifc_text.h"
#include "mesh_checks.h"

namespace quarnix::geometry {
namespace {

using testing::box;
using testing::expect_box;
using testing::expect_closed;
using testing::expect_well_formed;
using testing::parse_data;
using testing::position;
using testing::real;
using testing::volume;

// A product #100 at the world origin whose Body holds the item #50, in a
// model of `mm_per_unit` millimetres per length unit (0: none in force),
// meshed in millimetres.
std::optional<ProductMesh> mesh(const std::string& data, double mm_per_unit = 0) {
  // The ids #1, #2, #3 and #98 to #100 belong to this frame. A test's data may refer to them, as
  // kPositions does with #1, but must not define them again.
  auto model = parse_data(
      "#1=IFCCARTESIANPOINT((0.,0.,0.));#2=IFCAXIS2PLACEMENT3D(#1,$,$);#3=IFCLOCALPLACEMENT($,#2);" +
      data +
      "#98=IFCSHAPEREPRESENTATION($,'Body','CSG',(#50));#99=IFCPRODUCTDEFINITIONSHAPE($,$,(#98));"
      "#100=IFCBUILDINGELEMENTPROXY('g',$,$,$,$,#3,#99,$,$);");
  // A fresh cache for each call: the models reuse the same ids, so placements kept from one would
  // be wrong for the next.
  PlacementCache cache;
  // Nothing reads this object by name; it works by being alive while mesh_product runs, so it has
  // to stay declared before the call.
  ArcTolerance unit(mm_per_unit);
  // With no unit given the scale is 1, so coordinates come out as written.
  return mesh_product(model, 100, mm_per_unit > 0 ? mm_per_unit : 1.0, OpeningMap{}, cache);
}

// Positions #10 at (1, 2, 3) with the usual axes, #11 at the origin with
// its Z along +X and X along +Y, #12 at (0, 0, 5).
const std::string kPositions =
    "#20=IFCCARTESIANPOINT((1.,2.,3.));#21=IFCCARTESIANPOINT((0.,0.,5.));"
    "#22=IFCDIRECTION((1.,0.,0.));#23=IFCDIRECTION((0.,1.,0.));"
    "#10=IFCAXIS2PLACEMENT3D(#20,$,$);#11=IFCAXIS2PLACEMENT3D(#1,#22,#23);"
    "#12=IFCAXIS2PLACEMENT3D(#21,$,$);";

// The area of the circle's 32-gon of radius r.
double ring_area(double r) { return 16 * r * r * portable_sin(kPi / 16); }

// Each primitive is meshed inside a CSG solid and again through a mapped item, and both must give
// the same box and volume. For the block at (1, 2, 3) with sides 2, 3 and 4 that is a far corner
// of (3, 5, 7) and a volume of 24.
TEST(Csg, PrimitivesAreClosedSolidsWhereTheirPositionPutsThem) {
  const double pi = kPi;
  struct Case {
    const char* name;
    std::string primitive;  // the item #40
    Vec3 lo, hi;
    // The volume of the true solid, not of its facets: pi * 2 / 3 for the cone of height 2 and
    // radius 1.
    double exact_volume;
  } cases[] = {
      {"block from its position's origin along +X +Y +Z", "#40=IFCBLOCK(#10,2.,3.,4.);", {1, 2, 3},
       {3, 5, 7}, 24},
      {"pyramid, apex over the base's centre", "#40=IFCRECTANGULARPYRAMID(#10,2.,4.,3.);", {1, 2, 3},
       {3, 6, 6}, 8},
      {"cone on its base circle", "#40=IFCRIGHTCIRCULARCONE(#10,2.,1.);", {0, 1, 3}, {2, 3, 5},
       pi * 2 / 3},
      {"cylinder from the centre of one end, laid along +X",
       "#40=IFCRIGHTCIRCULARCYLINDER(#11,3.,0.5);", {0, -0.5, -0.5}, {3, 0.5, 0.5}, pi * 0.25 * 3},
      {"sphere about its centre", "#40=IFCSPHERE(#12,2.);", {-2, -2, 3}, {2, 2, 7}, pi * 32 / 3},
  };
  for (const auto& c : cases) {
    // Both wrappers define #50 over #40. In the CSG solid round the map entities #51 to #53 are
    // still in the model, but #50 does not lead to them.
    for (const char* wrapper : {"#50=IFCCSGSOLID(#40);", "#50=IFCMAPPEDITEM(#51,#52);"}) {
      std::string label = std::string(c.name) + " in " + wrapper;
      // The mapped item puts the bare primitive through the identity.
      auto m = mesh(kPositions + c.primitive + wrapper +
                    "#53=IFCSHAPEREPRESENTATION($,'Body','CSG',(#40));"
                    "#51=IFCREPRESENTATIONMAP(#2,#53);"
                    "#52=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#1,$,$);");
      ASSERT_TRUE(m.has_value()) << label;
      expect_well_formed(*m, label);
      expect_closed(*m, label);
      expect_box(*m, c.lo, c.hi, label);
      // Facets lie inside the round surface, so the volume may not exceed the exact one beyond
      // rounding. A 32-gon keeps 16 * sin(pi / 16) / pi, about 0.994, of its circle, well within
      // the 2 per cent allowed below.
      EXPECT_LE(volume(*m), c.exact_volume * (1 + 1e-9)) << label;
      EXPECT_GE(volume(*m), c.exact_volume * 0.98) << label;
    }
  }
}

TEST(Csg, RoundPrimitivesFollowTheirRadiusTheSameInAnyUnit) {
  struct Case {
    const char* name;
    double radius_mm;
    // Segments expected for a full turn at this radius; they grow with the size, from 8 at 6 mm to
    // 128 at 3000 mm.
    int per_turn;
  } cases[] = {{"12 mm bolt", 6, 8}, {"300 mm column", 150, 40}, {"6 m tank", 3000, 128}};
  for (const Case& c : cases) {
    // For the bolt, r is 6 and n is 8, so the polygon area below is 4 * 36 * sin(45 degrees) =
    // 101.8, against 113.1 for the circle.
    const double r = c.radius_mm, n = c.per_turn;
    // An n-gon stands for the circle, so the solids keep a little less than
    // the exact volume: the n-gon prism exactly, the sphere's facets stand
    // within cos(pi/n)^2 of the radius.
    const double ngon = n / 2 * r * r * std::sin(2 * kPi / n);
    for (bool sphere : {false, true}) {
      std::string label = std::string(c.name) + (sphere ? " sphere" : " cylinder");
      std::optional<ProductMesh> in_mm;
      // Millimetres must come first, because the first mesh is kept as the reference for the
      // second.
      for (double mm_per_unit : {1.0, 1000.0}) {
        // The same real size in the model's own unit: 3000 mm is written as 3 when a unit is 1000
        // mm.
        std::string size = real(r / mm_per_unit);
        std::string item = sphere ? "#40=IFCSPHERE(#2," + size + ");"
                                  : "#40=IFCRIGHTCIRCULARCYLINDER(#2," + size + "," + size + ");";
        auto m = mesh(item + "#50=IFCCSGSOLID(#40);", mm_per_unit);
        ASSERT_TRUE(m.has_value()) << label;
        expect_well_formed(*m, label);
        expect_closed(*m, label, 1e-6 * r);
        if (sphere) {
          double exact = 4 * kPi / 3 * r * r * r;
          EXPECT_LT(volume(*m), exact) << label;
          // A distance factor of cos(pi/n)^2 becomes its cube in the volume, hence the sixth
          // power: about 0.62 for n = 8.
          EXPECT_GT(volume(*m), exact * std::pow(std::cos(kPi / n), 6)) << label;
        } else {
          EXPECT_NEAR(volume(*m), ngon * r, 1e-9 * ngon * r) << label;
        }
        if (!in_mm) {
          // The mesh is moved from here, so the loop has to go on without touching m again.
          in_mm = std::move(m);
          continue;
        }
        // A metre model gives the millimetre model's geometry.
        ASSERT_EQ(m->vertex_count(), in_mm->vertex_count()) << label;
        // Vertices are compared index by index, so both runs must also write them in the same
        // order; equal counts keep the index in range.
        for (uint32_t i = 0; i < m->vertex_count(); ++i) {
          EXPECT_LT(length(position(*m, i) - position(*in_mm, i)), 1e-9 * r) << label;
        }
      }
    }
  }
}

// A scale of -1 negates all three coordinates, so the corner (3, 5, 7) lands on (-3, -5, -7). Such
// a map also reverses the winding of triangles, which must be turned back for the faces to look
// outwards.
TEST(Csg, AMirroringMapKeepsTheFacesOutwards) {
  auto m = mesh(kPositions +
                "#40=IFCBLOCK(#10,2.,3.,4.);#53=IFCSHAPEREPRESENTATION($,'Body','CSG',(#40));"
                "#51=IFCREPRESENTATIONMAP(#2,#53);"
                "#52=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#1,-1.,$);"
                "#50=IFCMAPPEDITEM(#51,#52);");
  ASSERT_TRUE(m.has_value());
  expect_well_formed(*m, "mirrored block");
  expect_box(*m, {-3, -5, -7}, {-1, -2, -3}, "mirrored block");
  EXPECT_NEAR(volume(*m), 24, 1e-9);
}

// The cylinder runs from z = -1 to z = 3 and the block from 0 to 2, so no end faces coincide. The
// shared part is 2 * ring_area(1), about 6.243, which leaves about 25.757 of the block's 32.
TEST(Csg, ACylinderDrillsThroughABlock) {
  // A 4 x 4 x 2 block with a cylinder of radius 1 standing through its
  // middle, from below the block to above it.
  const std::string solid =
      "#30=IFCCARTESIANPOINT((2.,2.,-1.));#31=IFCAXIS2PLACEMENT3D(#30,$,$);"
      "#40=IFCBLOCK(#2,4.,4.,2.);#41=IFCRIGHTCIRCULARCYLINDER(#31,4.,1.);";
  struct Case {
    const char* name;
    std::string item;
    double volume;
  } cases[] = {
      {"difference in a CSG solid",
       "#42=IFCBOOLEANRESULT(.DIFFERENCE.,#40,#41);#50=IFCCSGSOLID(#42);", 32 - 2 * ring_area(1)},
      {"boolean result of primitives on its own", "#50=IFCBOOLEANRESULT(.DIFFERENCE.,#40,#41);",
       32 - 2 * ring_area(1)},
      {"intersection", "#42=IFCBOOLEANRESULT(.INTERSECTION.,#40,#41);#50=IFCCSGSOLID(#42);",
       2 * ring_area(1)},
  };
  for (const auto& c : cases) {
    auto m = mesh(solid + c.item);
    ASSERT_TRUE(m.has_value()) << c.name;
    expect_well_formed(*m, c.name);
    expect_closed(*m, c.name);
    EXPECT_NEAR(volume(*m), c.volume, 1e-6) << c.name;
    // Volume alone would not show that the cut was counted; exactly one boolean must be recorded.
    EXPECT_EQ(m->cuts.booleans_cut, 1u) << c.name;
  }
}

// Covers zero, negative, unset, overflowing and non-numeric sizes, a missing attribute, a position
// that does not exist (#77) or is a plain point (#20), and a solid that contains itself, which
// must end instead of recursing. The product then has no mesh at all, rather than an empty one.
TEST(Csg, BadPrimitivesDrawNothing) {
  const char* cases[] = {
      "#50=IFCBLOCK(#10,0.,3.,4.);",
      "#50=IFCBLOCK(#10,2.,-3.,4.);",
      "#50=IFCBLOCK(#10,2.,3.,$);",
      "#50=IFCBLOCK(#10,2.,3.,1.E999);",
      "#50=IFCBLOCK(#10,2.,3.);",
      "#50=IFCBLOCK(#77,2.,3.,4.);",
      "#50=IFCBLOCK(#20,2.,3.,4.);",
      "#50=IFCRECTANGULARPYRAMID(#10,2.,3.,0.);",
      "#50=IFCRIGHTCIRCULARCONE(#10,2.,0.);",
      "#50=IFCRIGHTCIRCULARCONE(#10,-2.,1.);",
      "#50=IFCRIGHTCIRCULARCYLINDER(#10,2.,0.);",
      "#50=IFCRIGHTCIRCULARCYLINDER(#10,'2',1.);",
      "#50=IFCSPHERE(#10,0.);",
      "#50=IFCSPHERE(#10,-1.);",
      "#50=IFCSPHERE(#10,$);",
      "#50=IFCCSGSOLID($);",
      "#50=IFCCSGSOLID(#77);",
      "#50=IFCCSGSOLID(#50);",
      "#40=IFCSPHERE(#10,0.);#50=IFCCSGSOLID(#40);",
  };
  for (const char* c : cases) EXPECT_FALSE(mesh(kPositions + c).has_value()) << c;
}

// An unset position is accepted and means the origin, unlike a reference to a missing placement,
// which draws nothing.
TEST(Csg, APrimitiveWithoutAPositionSitsAtTheOrigin) {
  auto m = mesh("#50=IFCBLOCK($,1.,2.,3.);");
  ASSERT_TRUE(m.has_value());
  expect_box(*m, {0, 0, 0}, {1, 2, 3}, "block without a position");
}

}  // namespace
}  // namespace quarnix::geometry
