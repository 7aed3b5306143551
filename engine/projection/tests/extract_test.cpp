/*
 * Exercises extract_source, and once clean_polyline, on small IFC models written as text. A test
 * joins fragments from product, box_body or grid to the shared placement in kOrigin; run parses
 * the result, extracts entity #100 and hands back the extraction, which is compared by outcome,
 * omission reason or points. The fragments refer to each other by fixed ids, so added data must
 * leave alone #5 to #8, #100 and the ids its helpers define.
 */
#include "projection/extract.h"

#include <gtest/gtest.h>

#include <string>

#include "geometry/tests/ifc_text.h"

namespace quarnix::projection {
namespace {

using geometry::Vec3;
using geometry::testing::parse_data;
using Outcome = Extraction::Outcome;

// Shared start: a root placement #8 at the origin, an up direction #6.
const std::string kOrigin =
    "#5=IFCCARTESIANPOINT((0.,0.,0.));#6=IFCDIRECTION((0.,0.,1.));#7=IFCAXIS2PLACEMENT3D(#5,$,$);"
    "#8=IFCLOCALPLACEMENT($,#7);";

// Product #100 of `type` whose Representation is #23, one "Body"
// representation #22 holding `items` (defined by `data`).
std::string product(const std::string& type, const std::string& items, const std::string& data) {
  // Takes #22, #23 and #100, so `data` may not define them. Placement #8 adds no offset, so local
  // coordinates are also world coordinates.
  return kOrigin + data + "#22=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(" + items + "));" +
         "#23=IFCPRODUCTDEFINITIONSHAPE($,$,(#22));#100=" + type + "('g',$,$,$,$,#8,#23,$,$);";
}

// A 300 x 200 rectangle centred on (x, y), rising from z0 by `depth`, as
// item #21.
std::string box_body(double x, double y, double z0, double depth) {
  // Takes ids #18 to #21 and borrows the up direction #6. A negative depth extrudes downwards.
  return "#18=IFCCARTESIANPOINT((" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(z0) +
         "));#19=IFCAXIS2PLACEMENT3D(#18,$,$);#20=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,300.,200.);" +
         "#21=IFCEXTRUDEDAREASOLID(#20,#19,#6," + std::to_string(depth) + ");";
}

// By default the cut is a plane of no thickness at 1200, in a view range from 0 to 3000.
PlanProjectionOpts options(int64_t cut = 1200, int64_t band = 0, int64_t below = 0, int64_t above = 3000) {
  PlanProjectionOpts o;
  o.version = 1;
  o.cut_height_mm = cut;
  o.cut_band_mm = band;
  o.view_below_mm = below;
  o.view_above_mm = above;
  o.tolerance_mm = 1;
  o.hidden_lines = "none";
  o.include_mep = true;
  o.mep_representation = "centerline";
  return o;
}

// Elevation is in millimetres, while the data is in model units of `scale` millimetres each. The
// placement cache is new in each call because the same ids can name other entities in the next
// model.
Extraction run(const std::string& data, Family family, const PlanProjectionOpts& opts = options(),
               int64_t elevation = 0, double scale = 1.0) {
  const spf::SpfModel model = parse_data(data);
  geometry::PlacementCache cache;
  return extract_source(model, 100, family, scale, opts, elevation, cache);
}

// The size is asserted first, so a short outline ends this helper before the loop could index past
// its end; the calling test still goes on.
void expect_points(const ProjectionPrimitive& p, std::vector<Vec3> want, const std::string& label) {
  ASSERT_EQ(p.points.size(), want.size()) << label;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(p.points[i].x, want[i].x, 1e-9) << label << " point " << i;
    EXPECT_NEAR(p.points[i].y, want[i].y, 1e-9) << label << " point " << i;
    EXPECT_NEAR(p.points[i].z, want[i].z, 1e-9) << label << " point " << i;
  }
}

// The cut height counts from the storey: 500 + 1200 puts the outline at z 1700. The 300 x 200
// rectangle around (1000, 0) spans x 850 to 1150 and y -100 to 100.
TEST(ProjectionExtract, CutOutlineLiesInTheCutPlane) {
  const auto x = run(product("IFCWALL", "#21", box_body(1000, 0, 0, 3000)), Family::Cut, options(), 500);
  ASSERT_EQ(x.outcome, Outcome::Primitives);
  ASSERT_EQ(x.primitives.size(), 1u);
  expect_points(x.primitives[0], {{850, -100, 1700}, {1150, -100, 1700}, {1150, 100, 1700}, {850, 100, 1700}},
                "wall");
  EXPECT_EQ(family_labels(Family::Cut).kind, "cut");
}

TEST(ProjectionExtract, ViewRangeAndCutBandEdges) {
  struct Case {
    Family family;
    double z0, depth;
    PlanProjectionOpts opts;
    Outcome want;
    const char* label;
  };
  // Touching counts as inside. The band is centred on the cut: height 3050 with band 100 covers
  // 3000 to 3100 and meets a wall top at 3000, while 3051 starts at 3001 and misses it. Where the
  // cut rises above 3000 the view range is raised to 3500, so that the cut alone decides.
  // Projected slabs are held against the view range: one from 2800 to 3000 needs an upper end of
  // at least 2800.
  const Case cases[] = {
      {Family::Cut, 0, 3000, options(1200, 0), Outcome::Primitives, "wall through the cut"},
      {Family::Cut, 0, 3000, options(3100, 0, 0, 3500), Outcome::ExcludedOutsideRange, "wall below the cut"},
      {Family::Cut, 0, 3000, options(3050, 100, 0, 3500), Outcome::Primitives, "top edge touches the band"},
      {Family::Cut, 0, 3000, options(3051, 100, 0, 3500), Outcome::ExcludedOutsideRange, "top edge just below"},
      {Family::Cut, 1300, 1000, options(1200, 200), Outcome::Primitives, "bottom edge touches the band"},
      {Family::Cut, 3000, -3000, options(1200, 0), Outcome::Primitives, "extruded downwards"},
      {Family::Projected, 2800, 200, options(0, 0, 0, 2800), Outcome::Primitives, "slab at the top of the range"},
      {Family::Projected, 2800, 200, options(0, 0, 0, 2799), Outcome::ExcludedOutsideRange, "slab above the range"},
      {Family::Projected, -200, 200, options(0, 0, 0, 100), Outcome::Primitives, "slab touching the bottom"},
      {Family::Projected, -300, 200, options(0, 0, 0, 100), Outcome::ExcludedOutsideRange, "slab below the range"},
  };
  for (const Case& c : cases) {
    const auto x = run(product(c.family == Family::Cut ? "IFCWALL" : "IFCSLAB", "#21", box_body(0, 0, c.z0, c.depth)),
                       c.family, c.opts);
    EXPECT_EQ(x.outcome, c.want) << c.label;
  }
}

TEST(ProjectionExtract, ProjectedOutlineCombinesEveryExtrusion) {
  // The second solid has no position of its own and stands at the product's origin. Both outlines
  // land in the first primitive, in item order and without a separator, at base height 0: four
  // corners of 300 x 200, then four of 10 x 10.
  const std::string data = product(
      "IFCSLAB", "#21,#31",
      box_body(0, 0, 0, 200) + "#30=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,10.,10.);#31=IFCEXTRUDEDAREASOLID(#30,$,#6,5.);");
  const auto x = run(data, Family::Projected);
  ASSERT_EQ(x.outcome, Outcome::Primitives);
  expect_points(x.primitives[0],
                {{-150, -100, 0}, {150, -100, 0}, {150, 100, 0}, {-150, 100, 0}, {-5, -5, 0}, {5, -5, 0}, {5, 5, 0},
                 {-5, 5, 0}},
                "slab");
}

TEST(ProjectionExtract, OnlyExtrudedBodiesAreDrawn) {
  // The loop names one point three times, yet the expected reason is the unsupported
  // representation and not degenerate geometry.
  const std::string brep =
      "#30=IFCCARTESIANPOINT((0.,0.,0.));#31=IFCPOLYLOOP((#30,#30,#30));#32=IFCFACEOUTERBOUND(#31,.T.);"
      "#33=IFCFACE((#32));#34=IFCCLOSEDSHELL((#33));#21=IFCFACETEDBREP(#34);";
  // Map #40 points to #22, the representation that in this case holds the mapped item itself. The
  // expected answer is an omission, with neither an endless descent nor an outline from box #21.
  const std::string mapped =
      box_body(0, 0, 0, 3000) +
      "#40=IFCREPRESENTATIONMAP(#7,#22);#41=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#5,$,$);"
      "#42=IFCMAPPEDITEM(#40,#41);";
  // The list of inner curves is empty and the outer one is a plain triangle, yet the profile still
  // counts as unsupported.
  const std::string voids =
      "#30=IFCCARTESIANPOINT((0.,0.));#31=IFCCARTESIANPOINT((100.,0.));#32=IFCCARTESIANPOINT((100.,100.));"
      "#33=IFCPOLYLINE((#30,#31,#32,#30));#34=IFCARBITRARYPROFILEDEFWITHVOIDS(.AREA.,$,#33,());"
      "#21=IFCEXTRUDEDAREASOLID(#34,$,#6,3000.);";
  struct Case {
    std::string data;
    OmissionReason want;
    const char* label;
  };
  // One bad item rejects the whole product, as the dangling #99 beside a good #21 shows. The
  // direction case overwrites the 35 characters up to and including #6, so that `$` takes its
  // place and the depth stays.
  const Case cases[] = {
      {product("IFCWALL", "#21", brep), OmissionReason::UnsupportedRepresentation, "boundary representation"},
      {kOrigin + mapped + "#22=IFCSHAPEREPRESENTATION($,'Body','MappedRepresentation',(#42));"
                          "#23=IFCPRODUCTDEFINITIONSHAPE($,$,(#22));#100=IFCWALL('g',$,$,$,$,#8,#23,$,$);",
       OmissionReason::UnsupportedRepresentation, "mapped item"},
      {product("IFCWALL", "#21", voids), OmissionReason::UnsupportedRepresentation, "profile with voids"},
      {product("IFCWALL", "#21", box_body(0, 0, 0, 3000)).replace(
           product("IFCWALL", "#21", box_body(0, 0, 0, 3000)).find("#21=IFCEXTRUDEDAREASOLID(#20,#19,#6"),
           35, "#21=IFCEXTRUDEDAREASOLID(#20,#19,$"),
       OmissionReason::UnsupportedRepresentation, "no extrusion direction"},
      {product("IFCWALL", "#21,#99", box_body(0, 0, 0, 3000)), OmissionReason::UnsupportedRepresentation,
       "dangling item"},
      {kOrigin + "#100=IFCWALL('g',$,$,$,$,#8,$,$,$);", OmissionReason::MissingPlacement, "no representation"},
      {kOrigin + "#100=IFCWALL('g',$,$,$,$,#8,#77,$,$);", OmissionReason::MissingPlacement,
       "dangling representation"},
      {kOrigin + box_body(0, 0, 0, 3000) + "#22=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#21));"
                                           "#23=IFCPRODUCTDEFINITIONSHAPE($,$,(#22));"
                                           "#100=IFCWALL('g',$,$,$,$,#99,#23,$,$);",
       OmissionReason::MissingPlacement, "placement that does not resolve"},
      {product("IFCWALL", "#21", "#20=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,0.,0.);#21=IFCEXTRUDEDAREASOLID(#20,$,#6,3000.);"),
       OmissionReason::DegenerateGeometry, "zero-size profile"},
  };
  for (const Case& c : cases) {
    const auto x = run(c.data, Family::Cut);
    EXPECT_EQ(x.outcome, Outcome::Omitted) << c.label;
    EXPECT_EQ(x.reason, c.want) << c.label;
  }
}

TEST(ProjectionExtract, BodyRepresentationWinsOverOthers) {
  // The footprint is a larger rectangle; only the body's outline is drawn.
  const std::string data =
      kOrigin + box_body(0, 0, 0, 3000) +
      "#30=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,900.,900.);#31=IFCEXTRUDEDAREASOLID(#30,$,#6,3000.);"
      "#24=IFCSHAPEREPRESENTATION($,'FootPrint','SweptSolid',(#31));"
      "#22=IFCSHAPEREPRESENTATION($,'body','SweptSolid',(#21));"
      "#23=IFCPRODUCTDEFINITIONSHAPE($,$,(#24,#22));#100=IFCWALL('g',$,$,$,$,#8,#23,$,$);";
  const auto x = run(data, Family::Cut);
  ASSERT_EQ(x.outcome, Outcome::Primitives);
  expect_points(x.primitives[0], {{-150, -100, 1200}, {150, -100, 1200}, {150, 100, 1200}, {-150, 100, 1200}},
                "body only");
}

TEST(ProjectionExtract, OutlinesAreCleaned) {
  // A closing point that repeats the first, and a point 0.0005 mm from its
  // neighbour.
  const std::string data = product(
      "IFCWALL", "#21",
      "#30=IFCCARTESIANPOINT((0.,0.));#31=IFCCARTESIANPOINT((100.,0.));#32=IFCCARTESIANPOINT((100.0005,0.));"
      "#33=IFCCARTESIANPOINT((100.,100.));#34=IFCPOLYLINE((#30,#31,#32,#33,#30));"
      "#35=IFCARBITRARYCLOSEDPROFILEDEF(.AREA.,$,#34);#21=IFCEXTRUDEDAREASOLID(#35,$,#6,3000.);");
  const auto x = run(data, Family::Cut);
  ASSERT_EQ(x.outcome, Outcome::Primitives);
  expect_points(x.primitives[0], {{0, 0, 1200}, {100, 0, 1200}, {100, 100, 1200}}, "cleaned");

  const auto same = clean_polyline({{0, 0, 0}, {0, 0, 0.001}, {0, 0, 0.0011}});
  EXPECT_EQ(same.size(), 2u);  // exactly 1e-6 mm² apart is not "more than"
}

TEST(ProjectionExtract, MetreModelsComeOutInMillimetres) {
  const std::string data = product(
      "IFCWALL", "#21", "#20=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,4.,0.2);#21=IFCEXTRUDEDAREASOLID(#20,$,#6,3.);");
  // Geometry is scaled but the options are not: 4 x 0.2 metres become 4000 x 200, while the cut
  // height 1200 is already in millimetres.
  const auto x = run(data, Family::Cut, options(1200), 0, 1000.0);
  ASSERT_EQ(x.outcome, Outcome::Primitives);
  expect_points(x.primitives[0], {{-2000, -100, 1200}, {2000, -100, 1200}, {2000, 100, 1200}, {-2000, 100, 1200}},
                "metre wall");
  // 3 m tall: a cut at 3.1 m misses it.
  EXPECT_EQ(run(data, Family::Cut, options(3100, 0, 0, 3500), 0, 1000.0).outcome, Outcome::ExcludedOutsideRange);
}

TEST(ProjectionExtract, MepCentreLines) {
  // The body is listed before the axis, yet the axis polyline must be drawn; the body's own
  // extrusion axis would run from (0, 0, 0) to (0, 0, 3000).
  const std::string axis =
      kOrigin +
      "#30=IFCCARTESIANPOINT((0.,0.,500.));#31=IFCCARTESIANPOINT((4000.,0.,500.));#32=IFCPOLYLINE((#30,#31));"
      "#24=IFCSHAPEREPRESENTATION($,'Axis','Curve3D',(#32));" + box_body(0, 0, 0, 3000) +
      "#22=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#21));"
      "#23=IFCPRODUCTDEFINITIONSHAPE($,$,(#22,#24));#100=IFCPIPESEGMENT('g',$,$,$,$,#8,#23,$,$);";
  auto x = run(axis, Family::Mep);
  ASSERT_EQ(x.outcome, Outcome::Primitives);
  expect_points(x.primitives[0], {{0, 0, 500}, {4000, 0, 500}}, "axis polyline");
  EXPECT_EQ(family_labels(Family::Mep).topology, "open_polyline");

  // Without an Axis representation the centre line follows the extrusion from the solid's
  // position: 100 + 2000 puts its end at z 2100.
  const std::string body = product(
      "IFCDUCTSEGMENT", "#21",
      "#18=IFCCARTESIANPOINT((10.,20.,100.));#19=IFCAXIS2PLACEMENT3D(#18,$,$);"
      "#20=IFCCIRCLEPROFILEDEF(.AREA.,$,$,50.);#21=IFCEXTRUDEDAREASOLID(#20,#19,#6,2000.);");
  x = run(body, Family::Mep);
  ASSERT_EQ(x.outcome, Outcome::Primitives);
  expect_points(x.primitives[0], {{10, 20, 100}, {10, 20, 2100}}, "extrusion axis");

  PlanProjectionOpts no_mep = options();
  no_mep.include_mep = false;
  EXPECT_EQ(run(body, Family::Mep, no_mep).outcome, Outcome::ExcludedByOptions);
  // This segment has neither placement nor representation, so the option must count before the
  // geometry; otherwise an omission would be expected.
  EXPECT_EQ(run(kOrigin + "#100=IFCPIPESEGMENT('g',$,$,$,$,$,$,$,$);", Family::Mep, no_mep).outcome,
            Outcome::ExcludedByOptions);
  // Wholly above the view range.
  EXPECT_EQ(run(body, Family::Mep, options(0, 0, -100, 50)).outcome, Outcome::ExcludedOutsideRange);
}

// A grid #100 whose U axes are `u` (the V and W lists stay empty).
std::string grid(const std::string& u, const std::string& data) {
  // `u` is inserted as written, so a case can pass a list such as (#33) or a bare reference.
  return kOrigin + data + "#100=IFCGRID('g',$,$,$,$,#8,$," + u + ",(),$);";
}

TEST(ProjectionExtract, GridAxes) {
  const std::string polyline3d =
      "#30=IFCCARTESIANPOINT((0.,0.,0.));#31=IFCCARTESIANPOINT((0.,9000.,0.));#32=IFCPOLYLINE((#30,#31));"
      "#33=IFCGRIDAXIS('A',#32,.T.);";
  auto x = run(grid("(#33)", polyline3d), Family::Grid);
  ASSERT_EQ(x.outcome, Outcome::Primitives);
  expect_points(x.primitives[0], {{0, 0, 0}, {0, 9000, 0}}, "polyline axis");

  // A line whose Dir is a vector: its orientation gives the direction, its
  // magnitude plays no part.
  const std::string line =
      "#30=IFCCARTESIANPOINT((1.,2.,0.));#31=IFCDIRECTION((1.,0.,0.));#32=IFCVECTOR(#31,5.);"
      "#33=IFCLINE(#30,#32);#34=IFCGRIDAXIS('1',#33,.T.);";
  // The line reaches 100000 millimetres each way from its point: 1 - 100000 = -99999 and 1 +
  // 100000 = 100001. The axis is given as a bare #34, without list brackets.
  x = run(grid("#34", line), Family::Grid);
  ASSERT_EQ(x.outcome, Outcome::Primitives);
  expect_points(x.primitives[0], {{-99999, 2, 0}, {100001, 2, 0}}, "line axis");

  struct Case {
    std::string data;
    OmissionReason want;
    const char* label;
  };
  // Axis points need three coordinates, although OutlinesAreCleaned accepts a profile curve with
  // two. An unusable curve makes the grid unsupported, whereas a one-point axis is merely dropped,
  // which leaves the grid as degenerate as one with an empty list.
  const Case cases[] = {
      {grid("(#33)", "#30=IFCCARTESIANPOINT((0.,0.));#31=IFCCARTESIANPOINT((0.,9000.));"
                     "#32=IFCPOLYLINE((#30,#31));#33=IFCGRIDAXIS('A',#32,.T.);"),
       OmissionReason::UnsupportedRepresentation, "two-dimensional axis points"},
      {grid("()", ""), OmissionReason::DegenerateGeometry, "no axes"},
      {grid("(#33)", "#33=IFCGRIDAXIS('A',#99,.T.);"), OmissionReason::UnsupportedRepresentation,
       "dangling curve"},
      {grid("(#33)", "#30=IFCCARTESIANPOINT((0.,0.,0.));#32=IFCCIRCLE(#30,5.);#33=IFCGRIDAXIS('A',#32,.T.);"),
       OmissionReason::UnsupportedRepresentation, "circle"},
      {grid("(#33)", "#30=IFCCARTESIANPOINT((0.,0.,0.));#32=IFCPOLYLINE((#30));#33=IFCGRIDAXIS('A',#32,.T.);"),
       OmissionReason::DegenerateGeometry, "one-point axis dropped"},
  };
  for (const Case& c : cases) {
    const auto r = run(c.data, Family::Grid);
    EXPECT_EQ(r.outcome, Outcome::Omitted) << c.label;
    EXPECT_EQ(r.reason, c.want) << c.label;
  }
  // An axis wholly above the view range is dropped; with none left the grid
  // is degenerate.
  x = run(grid("(#33)", polyline3d), Family::Grid, options(0, 0, -100, 0), -1);
  // The range moves with the storey: an upper end of 0 at elevation -1 lies at z -1, and the axis
  // at z 0 is 1 mm above it.
  EXPECT_EQ(x.outcome, Outcome::Omitted);
  EXPECT_EQ(x.reason, OmissionReason::DegenerateGeometry);
}

}  // namespace
}  // namespace quarnix::projection
