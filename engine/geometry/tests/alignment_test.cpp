/*
 * Checks alignment curves against values worked out by hand: points sampled along them, frames at
 * a given distance, products placed by distance, and solids swept along them. A test joins entity
 * text into one string, parse_data turns it into a model, and the geometry functions are then
 * called by entity id. Except for the clothoid and unreadable-curve tests, the text starts from
 * kLineThenArc, so added entities must keep clear of ids 40 to 52. By convention #50 is the curve
 * under test or the layout beneath it, and #100 is the product. Results are checked for success
 * before they are dereferenced.
 */
#include "geometry/alignment.h"
#include "geometry/curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "geometry/mesher.h"
#include "ifc_text.h"
#include "mesh_checks.h"

namespace quarnix::geometry {
namespace {

using testing::expect_box;
using testing::expect_closed;
using testing::expect_well_formed;
using testing::parse_data;
using testing::volume;

// Compares each axis on its own with an absolute tolerance. The checks do not stop the test, so a
// wrong vector reports all its wrong axes, and the label tells which table row it came from.
void expect_near(Vec3 got, Vec3 want, const std::string& label, double tolerance = 1e-9) {
  EXPECT_NEAR(got.x, want.x, tolerance) << label;
  EXPECT_NEAR(got.y, want.y, tolerance) << label;
  EXPECT_NEAR(got.z, want.z, tolerance) << label;
}

// #50: a horizontal layout of a 20 long line from (10, 0) heading +x, then a
// left-hand arc of radius 10 (centre (30, 10)) over a quarter turn.
const std::string kLineThenArc =
    "#40=IFCCARTESIANPOINT((0.,0.));#41=IFCDIRECTION((1.,0.));"
    "#42=IFCAXIS2PLACEMENT2D(#40,#41);#43=IFCVECTOR(#41,1.);#44=IFCLINE(#40,#43);"
    "#45=IFCCARTESIANPOINT((10.,0.));#46=IFCAXIS2PLACEMENT2D(#45,#41);"
    "#47=IFCCURVESEGMENT(.CONTINUOUS.,#46,IFCLENGTHMEASURE(0.),IFCLENGTHMEASURE(20.),#44);"
    "#48=IFCCIRCLE(#42,10.);#49=IFCCARTESIANPOINT((30.,0.));#51=IFCAXIS2PLACEMENT2D(#49,#41);"
    "#52=IFCCURVESEGMENT(.CONTINUOUS.,#51,IFCLENGTHMEASURE(0.),IFCLENGTHMEASURE(15.707963267948966),"
    "#48);#50=IFCCOMPOSITECURVE((#47,#52),.F.);";

TEST(Alignment, EveryCurveReaderSamplesItAlike) {
  auto model = parse_data(kLineThenArc);
  auto direct = alignment_curve_points(model, 50);
  auto through = curve_points(model, 50);
  ASSERT_TRUE(direct.ok());
  ASSERT_TRUE(through.ok());
  // Exact equality, not a tolerance: both entry points must return the same points in the same
  // order, down to the last bit.
  EXPECT_EQ(*through, *direct);
}

// The line uses up the first 20 of the distance, so distance 30 is 10 into the arc, which at
// radius 10 is one radian. The point there is the centre (30, 10) plus 10 · (sin 1, -cos 1). The
// whole layout is 20 + 5π, about 35.708, long; the last two rows go off either end and expect a
// straight run along the end tangent rather than an error.
TEST(Alignment, FramesAlongLineAndArc) {
  auto model = parse_data(kLineThenArc);
  const double s1 = std::sin(1.0), c1 = std::cos(1.0);
  struct Case {
    const char* name;
    double distance;
    Vec3 origin, x;
  } cases[] = {
      {"start", 0, {10, 0, 0}, {1, 0, 0}},
      {"on the line", 5, {15, 0, 0}, {1, 0, 0}},
      {"one radian into the arc", 30, {30 + 10 * s1, 10 - 10 * c1, 0}, {c1, s1, 0}},
      {"end of the arc", 20 + 5 * M_PI, {40, 10, 0}, {0, 1, 0}},
      {"past the end, along the end tangent", 20 + 5 * M_PI + 3, {40, 13, 0}, {0, 1, 0}},
      {"before the start", -2, {8, 0, 0}, {1, 0, 0}},
  };
  for (const auto& c : cases) {
    auto frame = alignment_frame_at(model, 50, c.distance);
    ASSERT_TRUE(frame.ok()) << c.name;
    expect_near(frame->origin, c.origin, c.name);
    expect_near(frame->x, c.x, c.name);
    expect_near(frame->y, {-c.x.y, c.x.x, 0}, c.name);  // to the left
    expect_near(frame->z, {0, 0, 1}, c.name);
  }

  // The line's two ends and the arc at the default density (no length unit
  // in force): 8 chords for a quarter turn.
  auto points = alignment_curve_points(model, 50);
  ASSERT_TRUE(points.ok());
  // The start, the end of the line and the 8 chord ends of the arc make 10 points. The joint at
  // (30, 0) belongs to both segments but may appear only once.
  ASSERT_EQ(points->size(), 1u + 1 + 8);
  expect_near(points->front(), {10, 0, 0}, "first point");
  expect_near((*points)[1], {30, 0, 0}, "end of the line");
  expect_near(points->back(), {40, 10, 0}, "last point");
  for (const Vec3& p : *points) {
    // Points beyond x = 30 lie on the arc, so each must be exactly one radius from the centre: the
    // chords' ends sit on the true curve.
    if (p.x > 30) {
      EXPECT_NEAR(length(p - Vec3{30, 10, 0}), 10, 1e-9);
    }
  }
}

TEST(Alignment, ClothoidEndPointFollowsTheSeries) {
  // A = 100 over 100: the heading turns by 100² / (2 · 100²) = 0.5 rad. The
  // Fresnel series with a = 0.5, to five terms (the sixth adds about
  // 1e-9 to x):
  //   x = L (1 - a²/10 + a⁴/216 - a⁶/9360 + a⁸/685440)
  //   y = L (a/3 - a³/42 + a⁵/1320 - a⁷/75600 + a⁹/6894720)
  const double a = 0.5;
  // With a = 0.5 this comes to about (97.5288, 16.3714).
  const double x = 100 * (1 - a * a / 10 + std::pow(a, 4) / 216 - std::pow(a, 6) / 9360 +
                          std::pow(a, 8) / 685440);
  const double y = 100 * (a / 3 - std::pow(a, 3) / 42 + std::pow(a, 5) / 1320 -
                          std::pow(a, 7) / 75600 + std::pow(a, 9) / 6894720);
  // The sign of the clothoid constant picks the side: 100 bends to the left and -100 to the right,
  // which mirrors y and the tangent's y and leaves x as it was.
  for (double side : {1.0, -1.0}) {
    std::string data =
        "#40=IFCCARTESIANPOINT((0.,0.));#41=IFCDIRECTION((1.,0.));"
        "#42=IFCAXIS2PLACEMENT2D(#40,#41);#43=IFCCLOTHOID(#42," +
        std::string(side > 0 ? "100." : "-100.") +
        ");#44=IFCCURVESEGMENT(.CONTINUOUS.,#42,IFCLENGTHMEASURE(0.),IFCLENGTHMEASURE(100.),#43);"
        "#50=IFCCOMPOSITECURVE((#44),.F.);";
    auto model = parse_data(data);
    auto points = alignment_curve_points(model, 50);
    ASSERT_TRUE(points.ok());
    // Half a radian is under 1/12 turn: the clothoid's least 8 chords.
    EXPECT_EQ(points->size(), 9u);
    // Looser than the default tolerance because the expected x is itself a cut-off series, off by
    // about 1e-9.
    expect_near(points->back(), {x, side * y, 0}, "clothoid end", 1e-8);
    auto end = alignment_frame_at(model, 50, 100);
    ASSERT_TRUE(end.ok());
    // The heading needs no series, it is exactly 0.5 rad at the end, so the tangent can be held to
    // a much tighter tolerance than the point.
    expect_near(end->x, {std::cos(0.5), side * std::sin(0.5), 0}, "end tangent", 1e-12);
  }
}

// Distances passed in are measured along the horizontal layout, while the sloping segment's own
// length is measured along the slope: 20 · sqrt(1 + 0.02²) = 20.003999600119964. At distance 10
// the height is 5 + 0.02 · 10 = 5.2.
TEST(Alignment, GradientCurveGivesHeights) {
  // The line layout of kLineThenArc, rising 2 % from height 5 over the
  // first 20, then level: its vertical line starts at (0, 5) heading
  // (1, 0.02), the level one at (20, 5.4).
  std::string data = kLineThenArc +
                     "#60=IFCCARTESIANPOINT((0.,5.));#61=IFCDIRECTION((1.,0.02));"
                     "#62=IFCAXIS2PLACEMENT2D(#60,#61);"
                     "#63=IFCCURVESEGMENT(.CONTINUOUS.,#62,IFCLENGTHMEASURE(0.),"
                     "IFCLENGTHMEASURE(20.003999600119964),#44);"
                     "#64=IFCCARTESIANPOINT((20.,5.4));#65=IFCAXIS2PLACEMENT2D(#64,#41);"
                     "#66=IFCCURVESEGMENT(.CONTINUOUS.,#65,IFCLENGTHMEASURE(0.),"
                     "IFCLENGTHMEASURE(50.),#44);"
                     "#70=IFCGRADIENTCURVE((#63,#66),.F.,#50,$);"
                     "#71=IFCSEGMENTEDREFERENCECURVE((),.F.,#70,$);";
  auto model = parse_data(data);
  // #71 lays a segmented reference curve with no segments over the gradient curve #70. It must
  // give the same frames as its base, not fail for being empty.
  for (uint64_t curve : {70u, 71u}) {
    auto at10 = alignment_frame_at(model, curve, 10);
    ASSERT_TRUE(at10.ok());
    expect_near(at10->origin, {20, 0, 5.2}, "rising", 1e-9);
    Vec3 rising = Vec3{1, 0, 0.02} / std::sqrt(1.0004);
    expect_near(at10->x, rising, "tangent rises", 1e-12);
    // The y axis stays level, so z is x cross y, here (-0.02, 0, 1) / sqrt(1.0004): square to the
    // rising track instead of straight up.
    expect_near(at10->z, cross(rising, Vec3{0, 1, 0}), "z leans back", 1e-12);
    auto at30 = alignment_frame_at(model, curve, 30);
    ASSERT_TRUE(at30.ok());
    // Distance 30 is on the arc and past the change of grade at 20, so this also shows that
    // heights carry on over a horizontal joint.
    EXPECT_NEAR(at30->origin.z, 5.4, 1e-9);
  }
}

TEST(Alignment, ParabolicVerticalCurve) {
  // Height 5 + 0.001 d² over the first 20: a polynomial in the (distance,
  // height) plane.
  std::string data = kLineThenArc +
                     "#60=IFCCARTESIANPOINT((0.,5.));#62=IFCAXIS2PLACEMENT2D(#60,#41);"
                     "#67=IFCPOLYNOMIALCURVE(#42,(0.,1.),(0.,0.,0.001),$);"
                     "#63=IFCCURVESEGMENT(.CONTINUOUS.,#62,IFCLENGTHMEASURE(0.),"
                     "IFCLENGTHMEASURE(20.),#67);#70=IFCGRADIENTCURVE((#63),.F.,#50,$);";
  auto model = parse_data(data);
  auto at10 = alignment_frame_at(model, 70, 10);
  ASSERT_TRUE(at10.ok());
  // 5 + 0.001 · 10² = 5.1, and the slope there is 2 · 0.001 · 10 = 0.02, the same tangent as a 2 %
  // grade.
  expect_near(at10->origin, {20, 0, 5.1}, "halfway", 1e-9);
  expect_near(at10->x, Vec3{1, 0, 0.02} / std::sqrt(1.0004), "slope 2 d / 1000", 1e-9);
  // Its 16 samples show in the sampled points of the line.
  auto points = alignment_curve_points(model, 70);
  ASSERT_TRUE(points.ok());
  // One start point, 15 inner samples that the vertical curve adds to the straight line, the
  // line's end and the arc's 8 chord ends: 25 points. Without the added samples the line would be
  // a single chord and the dip of the parabola would be lost.
  EXPECT_EQ(points->size(), 1u + 15 + 1 + 8);
  for (const Vec3& p : *points) {
    if (p.x <= 30) {
      // On the line the distance is x - 10, so the height can be checked from x alone; arc points
      // are skipped because that no longer holds there.
      EXPECT_NEAR(p.z, 5 + 0.001 * (p.x - 10) * (p.x - 10), 1e-9);
    }
  }
}

TEST(Alignment, UnreadableCurvesAreErrors) {
  // Among the rows are an empty segment list, a circle of radius -1, a clothoid constant of 0, a
  // B-spline parent curve and a polyline whose two points coincide and so has no length. The
  // self-based gradient curve must come back as an error instead of recursing without end.
  const char* cases[] = {
      "#50=IFCCOMPOSITECURVE((),.F.);",
      "#50=IFCCOMPOSITECURVE((#44),.F.);#44=IFCCURVESEGMENT(.CONTINUOUS.,#42,$,IFCLENGTHMEASURE(1.),#43);",
      "#50=IFCCOMPOSITECURVE((#44),.F.);"
      "#44=IFCCURVESEGMENT(.CONTINUOUS.,#42,IFCLENGTHMEASURE(0.),IFCLENGTHMEASURE(1.),#45);"
      "#45=IFCCIRCLE(#42,-1.);",
      "#50=IFCCOMPOSITECURVE((#44),.F.);"
      "#44=IFCCURVESEGMENT(.CONTINUOUS.,#42,IFCLENGTHMEASURE(0.),IFCLENGTHMEASURE(1.),#45);"
      "#45=IFCCLOTHOID(#42,0.);",
      "#50=IFCCOMPOSITECURVE((#44),.F.);"
      "#44=IFCCURVESEGMENT(.CONTINUOUS.,#42,IFCLENGTHMEASURE(0.),IFCLENGTHMEASURE(1.),#45);"
      "#45=IFCBSPLINECURVE();",
      "#50=IFCGRADIENTCURVE((),.F.,#50,$);",  // its own base, cut off by the nesting limit
      "#50=IFCPOLYLINE((#40,#40));",
  };
  for (const char* c : cases) {
    auto model = parse_data(std::string("#40=IFCCARTESIANPOINT((0.,0.));#41=IFCDIRECTION((1.,0.));"
                                        "#42=IFCAXIS2PLACEMENT2D(#40,#41);#43=IFCVECTOR(#41,1.);") +
                            c);
    EXPECT_FALSE(alignment_curve_points(model, 50).ok()) << c;
  }
}

// A product #100 placed by `placement` (#30), its representation not used.
std::string placed(const std::string& placement) {
  // The caller's text must define #30 and may use #50 and the other entities of kLineThenArc.
  return kLineThenArc + placement +
         "#100=IFCBUILDINGELEMENTPROXY('g',$,$,$,$,#30,$,$,$);";
}

TEST(LinearPlacement, FramesOfDistanceExpressions) {
  const double s1 = std::sin(1.0), c1 = std::cos(1.0);
  // Lateral 2 to the left, vertical 1, on the line and on the arc.
  const std::string on_line =
      "#20=IFCPOINTBYDISTANCEEXPRESSION(IFCLENGTHMEASURE(5.),2.,1.,$,#50);";
  // One radian into the arc, left points along (-sin 1, cos 1), towards the centre. An offset of 2
  // therefore leaves the origin 8 from the centre, at (30 + 8 sin 1, 10 - 8 cos 1, 1).
  const std::string on_arc =
      "#20=IFCPOINTBYDISTANCEEXPRESSION(IFCLENGTHMEASURE(30.),2.,1.,$,#50);";
  struct Case {
    const char* name;
    std::string data;
    bool ok;
    // Defaulted so that rows expecting failure can leave them out; they are read only when ok is
    // true. In the longitudinal row, x is 10 + 5 + 3 = 18. The local placements add their height
    // to the vertical offset of 1, giving 101 and 11, whether the linear placement is the child or
    // the parent.
    Vec3 origin{}, x{};
  } cases[] = {
      {"on the line", on_line + "#21=IFCAXIS2PLACEMENTLINEAR(#20,$,$);#30=IFCLINEARPLACEMENT($,#21,$);",
       true, {15, 2, 1}, {1, 0, 0}},
      {"on the arc", on_arc + "#21=IFCAXIS2PLACEMENTLINEAR(#20,$,$);#30=IFCLINEARPLACEMENT($,#21,$);",
       true, {30 + 10 * s1 - 2 * s1, 10 - 10 * c1 + 2 * c1, 1}, {c1, s1, 0}},
      {"longitudinal offset, turned a quarter by RefDirection",
       "#20=IFCPOINTBYDISTANCEEXPRESSION(IFCLENGTHMEASURE(5.),$,$,3.,#50);"
       "#22=IFCDIRECTION((0.,1.,0.));"
       "#21=IFCAXIS2PLACEMENTLINEAR(#20,$,#22);#30=IFCLINEARPLACEMENT($,#21,$);",
       true, {18, 0, 0}, {0, 1, 0}},
      {"relative to a local placement",
       on_line + "#21=IFCAXIS2PLACEMENTLINEAR(#20,$,$);#23=IFCCARTESIANPOINT((0.,0.,100.));"
                 "#24=IFCAXIS2PLACEMENT3D(#23,$,$);#25=IFCLOCALPLACEMENT($,#24);"
                 "#30=IFCLINEARPLACEMENT(#25,#21,$);",
       true, {15, 2, 101}, {1, 0, 0}},
      {"the file's Cartesian position wins",
       on_line + "#21=IFCAXIS2PLACEMENTLINEAR(#20,$,$);#23=IFCCARTESIANPOINT((7.,8.,9.));"
                 "#24=IFCAXIS2PLACEMENT3D(#23,$,$);#30=IFCLINEARPLACEMENT($,#21,#24);",
       true, {7, 8, 9}, {1, 0, 0}},
      {"under a local placement",
       on_line + "#21=IFCAXIS2PLACEMENTLINEAR(#20,$,$);#31=IFCLINEARPLACEMENT($,#21,$);"
                 "#23=IFCCARTESIANPOINT((0.,0.,10.));#24=IFCAXIS2PLACEMENT3D(#23,$,$);"
                 "#30=IFCLOCALPLACEMENT(#31,#24);",
       true, {15, 2, 11}, {1, 0, 0}},
      {"no relative placement", "#30=IFCLINEARPLACEMENT($,$,$);", false},
      {"unreadable basis curve",
       "#20=IFCPOINTBYDISTANCEEXPRESSION(IFCLENGTHMEASURE(5.),$,$,$,#41);"
       "#21=IFCAXIS2PLACEMENTLINEAR(#20,$,$);#30=IFCLINEARPLACEMENT($,#21,$);",
       false},
      {"distance not a number",
       "#20=IFCPOINTBYDISTANCEEXPRESSION('far',$,$,$,#50);"
       "#21=IFCAXIS2PLACEMENTLINEAR(#20,$,$);#30=IFCLINEARPLACEMENT($,#21,$);",
       false},
  };
  for (const auto& c : cases) {
    auto model = parse_data(placed(c.data));
    // The rows reuse ids such as #21 and #30 for different data, so a fresh cache keeps one
    // model's placements from reaching the next.
    PlacementCache cache;
    auto t = resolve_object_placement(model, 100, cache);
    ASSERT_EQ(t.ok(), c.ok) << c.name;
    // A failure that was expected has no frame to look at, and reading one from it would be
    // invalid.
    if (!t.ok()) continue;
    expect_near(t->origin, c.origin, c.name);
    expect_near(t->x, c.x, c.name);
  }
}

// A product #100 whose body is the sectioned solid #10 along #50.
std::string sectioned(const std::string& sections, const std::string& profiles,
                      const std::string& positions) {
  // The profiles and positions are comma-separated references pasted into the two lists, and the
  // sections text must define them without using ids 1, 2, 3, 10 or 98 to 100. #3 places the
  // product at the origin unrotated, so the mesh comes out in the curve's own coordinates.
  return kLineThenArc + sections +
         "#1=IFCCARTESIANPOINT((0.,0.,0.));#2=IFCAXIS2PLACEMENT3D(#1,$,$);"
         "#3=IFCLOCALPLACEMENT($,#2);"
         "#10=IFCSECTIONEDSOLIDHORIZONTAL(#50,(" +
         profiles + "),(" + positions +
         "));#98=IFCSHAPEREPRESENTATION($,'Body','AdvancedSweptSolid',(#10));"
         "#99=IFCPRODUCTDEFINITIONSHAPE($,$,(#98));"
         "#100=IFCPAVEMENT('g',$,$,$,$,#3,#99,$,$);";
}

// An empty result means that the product gave no mesh, which the bad-input test relies on.
std::optional<ProductMesh> mesh_of(const std::string& data) {
  auto model = parse_data(data);
  PlacementCache cache;
  return mesh_product(model, 100, 1.0, OpeningMap{}, cache);
}

TEST(SectionedSolid, BoxAlongTheLine) {
  // A 2 wide, 1 high rectangle lifted by 0.5 from distance 2 to 8 (x 12 to
  // 18): the profile's x runs to the left of the line, its y up. A third
  // section that is a circle cannot be matched point for point: its span is
  // left out.
  std::string sections =
      "#80=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,2.,1.);#83=IFCCIRCLEPROFILEDEF(.AREA.,$,$,1.);"
      "#81=IFCPOINTBYDISTANCEEXPRESSION(IFCLENGTHMEASURE(2.),$,0.5,$,#50);"
      "#82=IFCPOINTBYDISTANCEEXPRESSION(IFCLENGTHMEASURE(8.),$,0.5,$,#50);"
      "#84=IFCPOINTBYDISTANCEEXPRESSION(IFCLENGTHMEASURE(12.),$,0.5,$,#50);"
      "#85=IFCAXIS2PLACEMENTLINEAR(#82,$,$);"
      "#86=IFCDISTANCEEXPRESSION(8.,$,0.5,$,.T.);";
  // Three ways to write the same position, distance 8 and lift 0.5: a point on the curve, that
  // point wrapped in a linear axis placement, and a distance expression that names no curve and so
  // relies on the solid's own directrix #50. All must give the same box.
  for (const char* second : {"#82", "#85", "#86"}) {
    auto m = mesh_of(sectioned(sections, "#80,#80,#83", std::string("#81,") + second + ",#84"));
    ASSERT_TRUE(m.has_value()) << second;
    expect_well_formed(*m, second);
    expect_closed(*m, second);
    // Distances 2 and 8 on a line starting at x = 10 give x from 12 to 18. The height of 1 is
    // centred on the lift of 0.5, so z runs from 0 to 1.
    expect_box(*m, {12, -1, 0}, {18, 1, 1}, second);
    EXPECT_NEAR(volume(*m), 6 * 2 * 1, 1e-9) << second;
  }
}

TEST(SectionedSolid, TaperAroundTheArc) {
  // From 2 wide at distance 20 (the arc's start) to 4 wide at its end:
  // swept through the arc's 8 chords, closed and outward.
  std::string sections =
      "#80=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,2.,1.);#83=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,4.,1.);"
      "#81=IFCPOINTBYDISTANCEEXPRESSION(IFCLENGTHMEASURE(20.),$,$,$,#50);"
      "#82=IFCPOINTBYDISTANCEEXPRESSION(IFCLENGTHMEASURE(35.707963267948966),$,$,$,#50);";
  auto m = mesh_of(sectioned(sections, "#80,#83", "#81,#82"));
  ASSERT_TRUE(m.has_value());
  expect_well_formed(*m, "taper");
  expect_closed(*m, "taper");
  EXPECT_GT(volume(*m), 0);
  // 9 rings of 4 points: 8 x 4 wall quads and two caps.
  EXPECT_EQ(m->index_count(), 3u * (8 * 4 * 2 + 2 * 2));
  // At the start the half width is 1 across y, giving the lowest y of -1. At the end the curve is
  // at (40, 10) heading +y, so the half width of 2 lies along x and reaches 42.
  expect_box(*m, {30, -1, -0.5}, {42, 10, 0.5}, "taper");
}

TEST(SectionedSolid, BadInputDrawsNothing) {
  std::string sections =
      "#80=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,2.,1.);#83=IFCCIRCLEPROFILEDEF(.AREA.,$,$,1.);"
      "#81=IFCPOINTBYDISTANCEEXPRESSION(IFCLENGTHMEASURE(2.),$,$,$,#50);"
      "#82=IFCPOINTBYDISTANCEEXPRESSION(IFCLENGTHMEASURE(8.),$,$,$,#50);";
  // In the mismatch row the rectangle and circle form the only span, so leaving it out leaves
  // nothing to draw, unlike the box test where a good span remains. The backwards row goes from
  // distance 8 to 2, and the unreadable one gives the profile #80 as a position.
  const struct {
    const char* name;
    const char* profiles;
    const char* positions;
  } cases[] = {
      {"one section", "#80", "#81"},
      {"counts differ", "#80,#80", "#81"},
      {"sections do not match", "#80,#83", "#81,#82"},
      {"running backwards", "#80,#80", "#82,#81"},
      {"unreadable position", "#80,#80", "#81,#80"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(mesh_of(sectioned(sections, c.profiles, c.positions)).has_value()) << c.name;
  }
}

}  // namespace
}  // namespace quarnix::geometry
