/*
 * Checks solid booleans at two levels. The first tests hand boxes straight to solid_boolean and
 * compare outcome, closedness and volume with figures worked out by hand. The later ones write a
 * wall as IFC text with wall_with, parse and mesh it through mesh_wall, and read the volume and
 * the cut counters from the product mesh. Unusable input must end in a definite result: Failed or
 * OverBudget from solid_boolean, the first operand or no mesh at all from a representation item.
 */
#include "geometry/boolean.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geometry/mesher.h"
#include "geometry/polygon.h"
#include "ifc_text.h"
#include "mesh_checks.h"

namespace quarnix::geometry {
namespace {

using testing::expect_closed;
using testing::expect_well_formed;
using testing::parse_data;
using testing::volume;

// An axis-aligned box, faces outwards, turned by `angle` about the vertical
// through `pivot`.
ProductMesh box(Vec3 lo, Vec3 hi, double angle = 0, Vec3 pivot = {0, 0, 0}) {
  // With the default angle the cosine is 1 and the sine 0, so corners keep their exact
  // coordinates. The flush and touching cases depend on that: their faces lie in exactly the same
  // plane. The height is never turned.
  auto at = [&](double x, double y, double z) {
    double c = std::cos(angle), s = std::sin(angle);
    Vec3 d{x - pivot.x, y - pivot.y, z};
    return Vec3{pivot.x + c * d.x - s * d.y, pivot.y + s * d.x + c * d.y, d.z};
  };
  // Both rings list matching corners in the same order, counter-clockwise seen from above while lo
  // is below hi, so that emit_walls can pair bottom[i] with top[i].
  Polygon bottom{at(lo.x, lo.y, lo.z), at(hi.x, lo.y, lo.z), at(hi.x, hi.y, lo.z), at(lo.x, hi.y, lo.z)};
  Polygon top{at(lo.x, lo.y, hi.z), at(hi.x, lo.y, hi.z), at(hi.x, hi.y, hi.z), at(lo.x, hi.y, hi.z)};
  ProductMesh m;
  // The ring runs counter-clockwise from above, so the downward normal is what makes this face
  // point out of the box.
  emit_oriented(m, bottom, {0, 0, -1});
  emit_oriented(m, top, {0, 0, 1});
  emit_walls(m, bottom, top);
  return m;
}

double box_volume(Vec3 lo, Vec3 hi) { return (hi.x - lo.x) * (hi.y - lo.y) * (hi.z - lo.z); }

TEST(SolidBoolean, Cases) {
  // A wall 2000 x 300 x 3000.
  const Vec3 lo{0, 0, 0}, hi{2000, 300, 3000};
  const double wall = box_volume(lo, hi);
  const struct {
    const char* name;
    ProductMesh b;
    BooleanOp op;
    // 0 means that the volume is not compared. The 45 degree case uses this and still goes through
    // the outcome, closedness and repeat checks.
    double volume;
    // False where the result is the first operand as it was: boxes that only touch or lie apart,
    // and the wall intersected with itself.
    bool changed;
  } cases[] = {
      {"through", box({500, -100, 1000}, {1500, 400, 2000}), BooleanOp::Difference,
       wall - 1000.0 * 300 * 1000, true},
      {"flush with both faces", box({500, 0, 1000}, {1500, 300, 2000}), BooleanOp::Difference,
       wall - 1000.0 * 300 * 1000, true},
      {"a recess from one face", box({500, -100, 1000}, {1500, 100, 2000}), BooleanOp::Difference,
       wall - 1000.0 * 100 * 1000, true},
      {"a notch at the foot, flush below", box({500, -100, 0}, {1500, 400, 2000}), BooleanOp::Difference,
       wall - 1000.0 * 300 * 2000, true},
      {"a cavity inside", box({500, 100, 1000}, {1500, 200, 2000}), BooleanOp::Difference,
       wall - 1000.0 * 100 * 1000, true},
      {"touching from outside", box({2000, 0, 0}, {3000, 300, 3000}), BooleanOp::Difference, wall, false},
      {"touching at an edge", box({2000, 300, 0}, {3000, 600, 3000}), BooleanOp::Difference, wall, false},
      {"apart", box({5000, 0, 0}, {6000, 300, 3000}), BooleanOp::Difference, wall, false},
      {"turned 45 degrees, through", box({900, -500, 1000}, {1100, 800, 2000}, M_PI / 4, {1000, 150, 0}),
       BooleanOp::Difference, 0, true},
      {"a sliver off one face", box({500, -100, 1000}, {1500, 1e-3, 2000}), BooleanOp::Difference,
       wall - 1000.0 * 1e-3 * 1000, true},
      {"union with a box beside it", box({2000, 0, 0}, {3000, 300, 3000}), BooleanOp::Union,
       wall + 1000.0 * 300 * 3000, true},
      {"union, overlapping", box({1000, 100, 1000}, {3000, 500, 2000}), BooleanOp::Union,
       wall + 2000.0 * 400 * 1000 - 1000.0 * 200 * 1000, true},
      {"intersection, overlapping", box({1000, 100, 1000}, {3000, 500, 2000}), BooleanOp::Intersection,
       1000.0 * 200 * 1000, true},
      {"intersection with itself", box(lo, hi), BooleanOp::Intersection, wall, false},
  };
  ProductMesh a = box(lo, hi);
  for (const auto& c : cases) {
    BooleanResult r = solid_boolean(a, c.b, c.op);
    // An assertion here ends the whole test, so the cases after a failing one do not run.
    ASSERT_EQ(r.outcome, BooleanOutcome::Done) << c.name;
    EXPECT_EQ(r.changed, c.changed) << c.name;
    expect_well_formed(r.mesh, c.name);
    expect_closed(r.mesh, c.name);
    if (c.volume > 0) {
      // The wall is 1.8e9, which makes the tolerance 1.8. The sliver case removes 1000 x 0.001 x
      // 1000 = 1000, so a sliver that was ignored would still be noticed.
      EXPECT_NEAR(volume(r.mesh), c.volume, 1e-9 * wall) << c.name;
    }
    // The same bytes every time.
    BooleanResult again = solid_boolean(a, c.b, c.op);
    EXPECT_EQ(again.mesh.positions, r.mesh.positions) << c.name;
    EXPECT_EQ(again.mesh.indices, r.mesh.indices) << c.name;
  }
}

TEST(SolidBoolean, TurnedOpeningRemovesItsShareOfTheWall) {
  // A 200 x 200 shaft turned 45 degrees through a slab of 2000 x 2000 x 300.
  ProductMesh slab = box({-1000, -1000, 0}, {1000, 1000, 300});
  // The shaft stands out 50 above and below the slab, so no caps are coplanar, and its half
  // diagonal of about 141 stays well inside the slab. Turning does not alter its 200 x 200
  // section, so exactly 200 x 200 x 300 = 12,000,000 must go.
  ProductMesh shaft = box({-100, -100, -50}, {100, 100, 350}, M_PI / 4);
  BooleanResult r = solid_boolean(slab, shaft, BooleanOp::Difference);
  ASSERT_EQ(r.outcome, BooleanOutcome::Done);
  expect_closed(r.mesh, "turned shaft");
  EXPECT_NEAR(volume(r.mesh), 2000.0 * 2000 * 300 - 200.0 * 200 * 300, 1e-3);
}

TEST(SolidBoolean, CoplanarPiecesAreMergedBack) {
  // Two boxes side by side make one box: six faces of two triangles.
  BooleanResult r =
      solid_boolean(box({0, 0, 0}, {1, 1, 1}), box({1, 0, 0}, {2, 1, 1}), BooleanOp::Union);
  ASSERT_EQ(r.outcome, BooleanOutcome::Done);
  // Dropping only the shared face would leave five faces of each box, 20 triangles or 60 indices.
  // 36 is reached only if the four pairs of coplanar side faces are joined again.
  EXPECT_EQ(r.mesh.index_count(), 36u);
  expect_closed(r.mesh, "two boxes");
  // A window through a wall leaves each holed face as one polygon with a
  // hole: 8 triangles each, 2 for the other faces and 2 per tunnel side.
  BooleanResult w = solid_boolean(box({0, 0, 0}, {2000, 300, 3000}), box({500, 0, 1000}, {1500, 300, 2000}),
                                  BooleanOp::Difference);
  // A holed face has 4 outer and 4 inner corners, and a polygon with one hole takes 8 + 2 - 2 = 8
  // triangles. Together that is 32 triangles, or 96 indices.
  EXPECT_EQ(w.mesh.index_count(), 3u * (2 * 8 + 4 * 2 + 4 * 2));
}

TEST(SolidBoolean, OperandsThatAreNotSolids) {
  ProductMesh a = box({0, 0, 0}, {10, 10, 10});
  // Inside out: turned round first, so the cut is the same.
  ProductMesh inverted = box({2, 2, -1}, {8, 8, 11});
  // Swapping two corners of each triangle reverses its winding and leaves the positions alone. The
  // stored normals are not turned with it.
  for (size_t k = 0; k < inverted.indices.size(); k += 3) std::swap(inverted.indices[k + 1], inverted.indices[k + 2]);
  BooleanResult r = solid_boolean(a, inverted, BooleanOp::Difference);
  ASSERT_EQ(r.outcome, BooleanOutcome::Done);
  // The shaft is 6 x 6 and passes through the full height of 10, so 640 remains.
  EXPECT_NEAR(volume(r.mesh), 1000 - 36 * 10, 1e-9);

  // Not closed: one face missing. Whatever comes out, nothing breaks.
  ProductMesh open = box({2, 2, -1}, {8, 8, 11});
  // Six indices are two triangles. box() emits its walls last, so the gap is in a side and both
  // caps stay.
  open.indices.resize(open.indices.size() - 6);
  r = solid_boolean(a, open, BooleanOp::Difference);
  EXPECT_EQ(r.outcome, BooleanOutcome::Done);

  // No area at all, or not finite: not usable.
  ProductMesh flat;
  // The three points lie on one line, so the only triangle has zero area although its indices and
  // normals are well formed.
  flat.positions = {0, 0, 0, 1, 1, 1, 2, 2, 2};
  flat.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
  flat.indices = {0, 1, 2};
  EXPECT_EQ(solid_boolean(a, flat, BooleanOp::Difference).outcome, BooleanOutcome::Failed);
  ProductMesh nan = box({2, 2, -1}, {8, 8, 11});
  // Positions are stored as x, y, z in turn, so entry 4 is the y of the second vertex. One bad
  // coordinate is enough to refuse the operand.
  nan.positions[4] = NAN;
  EXPECT_EQ(solid_boolean(a, nan, BooleanOp::Difference).outcome, BooleanOutcome::Failed);
  EXPECT_EQ(solid_boolean(a, ProductMesh{}, BooleanOp::Difference).outcome, BooleanOutcome::Failed);
}

TEST(SolidBoolean, Budget) {
  BooleanLimits tight;
  tight.max_work = 10;
  BooleanResult r =
      solid_boolean(box({0, 0, 0}, {10, 10, 10}), box({2, 2, -1}, {8, 8, 11}), BooleanOp::Difference, tight);
  EXPECT_EQ(r.outcome, BooleanOutcome::OverBudget);
  // Running out of work must not hand back a half-finished mesh.
  EXPECT_TRUE(r.mesh.indices.empty());
  // Resetting restores the default work limit, so the next result can only come from the triangle
  // limit: each box has 12 triangles against 4 allowed.
  tight = {};
  tight.max_operand_triangles = 4;
  r = solid_boolean(box({0, 0, 0}, {10, 10, 10}), box({2, 2, -1}, {8, 8, 11}), BooleanOp::Difference, tight);
  EXPECT_EQ(r.outcome, BooleanOutcome::OverBudget);
}

// ---------------------------------------------------------------------------
// Boolean results as representation items

const std::string kOrigin =
    "#1=IFCCARTESIANPOINT((0.,0.,0.));#2=IFCAXIS2PLACEMENT3D(#1,$,$);#3=IFCLOCALPLACEMENT($,#2);"
    "#7=IFCDIRECTION((0.,1.,0.));#8=IFCDIRECTION((1.,0.,0.));#9=IFCDIRECTION((0.,0.,1.));";

// A wall 4000 long (x from -2000), 300 thick and 3000 high as #6, and a
// product #100 whose body is item `item`.
std::string wall_with(const std::string& item, const std::string& data) {
  // The profile is centred on the origin, so y runs from -150 to 150. `data` has to define `item`
  // unless that is #6, and must keep clear of the ids used here and in kOrigin.
  return kOrigin +
         "#4=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,4000.,300.);#6=IFCEXTRUDEDAREASOLID(#4,$,$,3000.);" +
         data + "#98=IFCSHAPEREPRESENTATION($,'Body','Clipping',(" + item + "));" +
         "#99=IFCPRODUCTDEFINITIONSHAPE($,$,(#98));#100=IFCWALL('w',$,$,$,$,#3,#99,$,$);";
}

std::optional<ProductMesh> mesh_wall(const std::string& data) {
  auto model = parse_data(data);
  PlacementCache cache;
  // The OpeningMap is empty, so whatever is cut from the wall was cut by the boolean items in the
  // data. The cache is new for each call because each call parses a different model.
  return mesh_product(model, 100, 1.0, OpeningMap{}, cache);
}

// A plane through (0, 0, 2000) with its normal leaning 45 degrees towards
// +x: the roof line z = 2000 - x.
const std::string kRoofPlane =
    "#40=IFCCARTESIANPOINT((0.,0.,2000.));#41=IFCDIRECTION((0.70710678118654757,0.,0.70710678118654757));"
    "#42=IFCAXIS2PLACEMENT3D(#40,#41,$);#43=IFCPLANE(#42);";
const double kWall = 4000.0 * 300 * 3000;

// The half-space flag decides which side goes. The plane's normal points up and towards +x; .F.
// removes the side it points to and leaves kWall - above = 2.25e9, while .T. removes the other
// side and leaves `above` = 1.35e9. In the nested case the hole spans x from -200 to 200 and z up
// to 500, where the roof is at 1800 or higher, so the two cuts never overlap and their volumes
// simply subtract.
TEST(BooleanItems, Cases) {
  // The wall's side above the roof line: for x in [-1000, 2000] a height of
  // 1000 + x, so an area of 4.5e6.
  const double above = 4.5e6 * 300;
  // The placed boundary covers y from -1000 to 1000, far beyond the wall's thickness, so only its
  // x range limits the cut. The polyline names #50 again at the end to close itself.
  const std::string bounded =
      "#50=IFCCARTESIANPOINT((0.,0.));#51=IFCCARTESIANPOINT((1000.,0.));#52=IFCCARTESIANPOINT((1000.,2000.));"
      "#53=IFCCARTESIANPOINT((0.,2000.));#54=IFCPOLYLINE((#50,#51,#52,#53,#50));"
      "#55=IFCCARTESIANPOINT((-500.,-1000.,0.));#56=IFCAXIS2PLACEMENT3D(#55,$,$);";
  const struct {
    const char* name;
    std::string data;
    // 0 means that no mesh at all is expected, not a mesh without volume.
    double volume;
    // Booleans carried out on the way to the item. When the second operand or the operator is
    // unusable this stays 0 and the first operand is drawn whole, which the volume then confirms.
    uint32_t cut;
  } cases[] = {
      {"clipped by a half-space",
       wall_with("#44", kRoofPlane + "#30=IFCHALFSPACESOLID(#43,.F.);"
                                     "#44=IFCBOOLEANCLIPPINGRESULT(.DIFFERENCE.,#6,#30);"),
       kWall - above, 1},
      {"the other side of the plane",
       wall_with("#44", kRoofPlane + "#30=IFCHALFSPACESOLID(#43,.T.);"
                                     "#44=IFCBOOLEANCLIPPINGRESULT(.DIFFERENCE.,#6,#30);"),
       above, 1},
      {"a boxed half-space",
       wall_with("#44", kRoofPlane + "#30=IFCBOXEDHALFSPACE(#43,.F.,$);"
                                     "#44=IFCBOOLEANCLIPPINGRESULT(.DIFFERENCE.,#6,#30);"),
       kWall - above, 1},
      // The half-space only within x in [-500, 500] (the boundary's
      // 1000 x 2000 rectangle placed at x = -500, y = -1000).
      {"a polygonal bounded half-space",
       wall_with("#44", kRoofPlane + bounded +
                            "#30=IFCPOLYGONALBOUNDEDHALFSPACE(#43,.F.,#56,#54);"
                            "#44=IFCBOOLEANCLIPPINGRESULT(.DIFFERENCE.,#6,#30);"),
       // x in [-500, 500]: integral of (1000 + x) = 1e6.
       kWall - 1e6 * 300, 1},
      {"a union of two walls crossing",
       wall_with("#44", "#20=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,300.,4000.);"
                        "#21=IFCEXTRUDEDAREASOLID(#20,$,$,3000.);#44=IFCBOOLEANRESULT(.UNION.,#6,#21);"),
       2 * kWall - 300.0 * 300 * 3000, 1},
      {"an intersection of two walls crossing",
       wall_with("#44", "#20=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,300.,4000.);"
                        "#21=IFCEXTRUDEDAREASOLID(#20,$,$,3000.);#44=IFCBOOLEANRESULT(.INTERSECTION.,#6,#21);"),
       300.0 * 300 * 3000, 1},
      {"nested: a clipped wall with a hole",
       wall_with("#45", kRoofPlane + "#30=IFCHALFSPACESOLID(#43,.F.);"
                                     "#44=IFCBOOLEANCLIPPINGRESULT(.DIFFERENCE.,#6,#30);"
                                     "#20=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,400.,1000.);"
                                     "#21=IFCEXTRUDEDAREASOLID(#20,$,$,500.);"
                                     "#45=IFCBOOLEANRESULT(.DIFFERENCE.,#44,#21);"),
       kWall - above - 400.0 * 300 * 500, 2},
      {"a second operand that cannot be read: the first",
       wall_with("#44", "#44=IFCBOOLEANRESULT(.DIFFERENCE.,#6,#77);"), kWall, 0},
      {"a half-space on a missing plane: the first",
       wall_with("#44", "#30=IFCHALFSPACESOLID(#77,.F.);#44=IFCBOOLEANCLIPPINGRESULT(.DIFFERENCE.,#6,#30);"),
       kWall, 0},
      {"an unknown operator: the first",
       wall_with("#44", "#20=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,400.,1000.);"
                        "#21=IFCEXTRUDEDAREASOLID(#20,$,$,500.);#44=IFCBOOLEANRESULT(.XOR.,#6,#21);"),
       kWall, 0},
      {"operands that are each other: a cycle is cut off",
       wall_with("#44", "#44=IFCBOOLEANRESULT(.DIFFERENCE.,#45,#6);#45=IFCBOOLEANRESULT(.UNION.,#44,#6);"),
       0, 0},
  };
  for (const auto& c : cases) {
    auto m = mesh_wall(c.data);
    if (c.volume == 0) {
      EXPECT_FALSE(m.has_value()) << c.name;
      continue;
    }
    ASSERT_TRUE(m.has_value()) << c.name;
    // Volume alone could not tell a boolean that was skipped from one that removed nothing, hence
    // the counter.
    EXPECT_EQ(m->cuts.booleans_cut, c.cut) << c.name;
    expect_well_formed(*m, c.name);
    expect_closed(*m, c.name);
    EXPECT_NEAR(volume(*m), c.volume, 1e-6 * kWall) << c.name;
    testing::Box b = testing::box(*m);
    // A half-space has no end of its own, so this makes sure that nothing of it is left below the
    // wall's foot at z = 0.
    EXPECT_GE(b.min.z, -1e-9) << c.name;
  }
}

// A clipping chain nested past the depth the mesher follows is drawn as far
// as that depth reaches, from the solid at its bottom, and says so; it is
// never dropped. The chain clips the wall at the roof line again and again.
TEST(BooleanItems, ChainPastTheDepthLimitIsDrawnAndFlagged) {
  const double above = 4.5e6 * 300;
  // One length below the limit of 32 and two above it; 200 shows that the counters stop growing
  // with the chain.
  for (int levels : {20, 40, 200}) {
    std::string data = kRoofPlane + "#30=IFCHALFSPACESOLID(#43,.F.);";
    std::string first = "#6";
    // Each new item takes the previous one as its first operand, so the last id is the outermost
    // boolean and #6 sits at the very bottom.
    for (int k = 0; k < levels; ++k) {
      std::string id = "#" + std::to_string(1000 + k);
      data += id + "=IFCBOOLEANCLIPPINGRESULT(.DIFFERENCE.," + first + ",#30);";
      first = id;
    }
    std::string label = std::to_string(levels) + " levels";
    auto m = mesh_wall(wall_with(first, data));
    ASSERT_TRUE(m.has_value()) << label;
    EXPECT_EQ(m->cuts.over_depth, levels > 32) << label;
    // The boolean that meets the limit is counted but not carried out: 40 levels give 33 seen and
    // 32 cut, while 20 levels give 20 for both. Repeated clips count as cut even though they
    // remove nothing more.
    EXPECT_EQ(m->cuts.booleans, static_cast<uint32_t>(std::min(levels, 33))) << label;
    EXPECT_EQ(m->cuts.booleans_cut, static_cast<uint32_t>(std::min(levels, 32))) << label;
    expect_closed(*m, label);
    // Clipping again at the same plane changes nothing, so the volume is the same at every length,
    // provided at least one clip was applied to the wall.
    EXPECT_NEAR(volume(*m), kWall - above, 1e-6 * kWall) << label;
  }
}

TEST(BooleanItems, EstimateIsBothOperands) {
  auto model = parse_data(wall_with("#44", kRoofPlane + "#30=IFCHALFSPACESOLID(#43,.F.);"
                                                        "#44=IFCBOOLEANCLIPPINGRESULT(.DIFFERENCE.,#6,#30);"));
  // A rectangle extrusion (24) and a half-space (an unknown 24).
  EXPECT_EQ(vertex_estimate(model, 44, 0), 48u);
}

}  // namespace
}  // namespace quarnix::geometry
