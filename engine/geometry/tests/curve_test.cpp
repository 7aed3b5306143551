/*
 * Turns IFC curves written as text into point lists and compares them with points worked out by
 * hand. A test parses one small model, asks curve_points for a curve by its id, or profile_outline
 * for a profile, and checks that the call succeeded before reading the points. Full turns here are
 * cut into 32 segments, so the expected counts follow from the angle swept: 9 points for a
 * quarter, 17 for a half. Curves that cannot be read are checked by the kind of failure: Invalid,
 * Unsupported or NotFound.
 */
#include "geometry/curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "geometry/polygon.h"
#include "geometry/profile.h"
#include "ifc_text.h"

namespace quarnix::geometry {
namespace {

using testing::parse_data;

constexpr double kPiValue = 3.141592653589793;

// A project that writes its angles in degrees, as most exporters do.
const std::string kDegrees =
    "#901=IFCPROJECT('g',$,'p',$,$,$,$,$,#902);#902=IFCUNITASSIGNMENT((#904));"
    "#903=IFCSIUNIT(*,.PLANEANGLEUNIT.,$,.RADIAN.);#905=IFCDIMENSIONALEXPONENTS(0,0,0,0,0,0,0);"
    "#906=IFCMEASUREWITHUNIT(IFCPLANEANGLEMEASURE(0.0174532925199433),#903);"
    "#904=IFCCONVERSIONBASEDUNIT(#905,.PLANEANGLEUNIT.,'DEGREE',#906);";

// The tolerance applies to each coordinate on its own, not to the distance between the points.
void expect_near(Vec3 actual, Vec3 expected, const std::string& label, double tolerance = 1e-9) {
  EXPECT_NEAR(actual.x, expected.x, tolerance) << label;
  EXPECT_NEAR(actual.y, expected.y, tolerance) << label;
  EXPECT_NEAR(actual.z, expected.z, tolerance) << label;
}

void expect_points(const std::vector<Vec3>& actual, const std::vector<Vec3>& expected,
                   const std::string& label) {
  // A wrong count leaves this helper before the loop can index past the shorter list. ASSERT
  // returns from the helper only, so the calling test goes on.
  ASSERT_EQ(actual.size(), expected.size()) << label;
  for (size_t i = 0; i < actual.size(); ++i) {
    expect_near(actual[i], expected[i], label + " point " + std::to_string(i));
  }
}

// Every point of [first, last] on the circle, and every chord between them
// no further from the arc than 32 segments per turn allow.
void expect_arc(const std::vector<Vec3>& pts, size_t first, size_t last, Vec3 centre,
                double radius, const std::string& label) {
  // Both ends are included, so last must be a valid index; first must not be greater than last.
  ASSERT_LT(last, pts.size()) << label;
  // The greatest gap between arc and chord when a segment spans 2 * pi / 32: half that angle is pi
  // / 32, which gives about 0.0048 for radius 1.
  double sagitta = radius * (1 - std::cos(kPiValue / 32));
  for (size_t i = first; i <= last; ++i) {
    // The tolerance is relative for radii above 1 and stays at 1e-12 for smaller ones.
    EXPECT_NEAR(length(pts[i] - centre), radius, 1e-12 * std::max(1.0, radius)) << label << " " << i;
    if (i == first) continue;
    // With both ends on the circle, a chord is furthest from the arc at its middle, so one sample
    // per chord is enough.
    Vec3 mid = (pts[i - 1] + pts[i]) * 0.5;
    EXPECT_LE(radius - length(mid - centre), sagitta + 1e-12) << label << " chord " << i;
    // A point written twice would pass the two distance checks above, so zero-length chords are
    // ruled out separately.
    EXPECT_GT(length(pts[i] - pts[i - 1]), 0.0) << label << " chord " << i;
  }
}

// The arc runs from 270 degrees through 0 to 90, counter-clockwise, and so joins the polyline's
// end (10, 19) to its start (10, 21).
TEST(CurvePoints, CompositeProfileWithAnArc) {
  // A stair tread's nosing: three straight sides and a half circle, as
  // exporters write it, angles in degrees.
  auto model = parse_data(
      kDegrees +
      "#1=IFCCARTESIANPOINT((10.,21.));#2=IFCCARTESIANPOINT((8.,21.));"
      "#3=IFCCARTESIANPOINT((8.,19.));#4=IFCCARTESIANPOINT((10.,19.));"
      "#5=IFCPOLYLINE((#1,#2,#3,#4));"
      "#9=IFCCARTESIANPOINT((10.,20.));#6=IFCAXIS2PLACEMENT2D(#9,$);#7=IFCCIRCLE(#6,1.);"
      "#8=IFCTRIMMEDCURVE(#7,(IFCPARAMETERVALUE(270.)),(IFCPARAMETERVALUE(90.)),.T.,.PARAMETER.);"
      "#11=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#5);"
      "#12=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#8);"
      "#13=IFCCOMPOSITECURVE((#11,#12),.F.);"
      "#14=IFCARBITRARYCLOSEDPROFILEDEF(.AREA.,$,#13);");
  auto outline = profile_outline(model, 14);
  ASSERT_TRUE(outline.ok());
  const std::vector<Vec3>& pts = outline->outer;
  // Four polyline points, then the half turn's 16 segments; the shared
  // start and the closing point are not written twice.
  ASSERT_EQ(pts.size(), 20u);
  // The arc starts on the polyline's last point and closes on its first,
  // exactly.
  EXPECT_TRUE(pts[3] == Vec3({10, 19, 0}));
  // The outline keeps its closing point, equal to the first one bit for bit and not merely close
  // to it.
  EXPECT_TRUE(pts.back() == pts.front());
  expect_arc(pts, 3, 19, {10, 20, 0}, 1, "nosing");
  // Index 11 is 8 segments after the arc's start at index 3, half of its 16, so it stands at 0
  // degrees.
  expect_near(pts[11], {11, 20, 0}, "the arc's far point");
  // signed_area2 gives twice the area, positive for counter-clockwise outlines. The sum expected
  // is 4 + 1.561 = 5.561.
  double area = signed_area2(pts) / 2;
  EXPECT_NEAR(area, 4 + 8 * std::sin(kPiValue / 16), 1e-12) << "the square and a half 32-gon";
}

// Covers the ways a trim can be given: by parameter, by point, or by both with a master that says
// which one counts. Where both are given for the second trim they disagree on purpose, #22 lying
// at 90 degrees while the parameter says 180, so the point count shows which was used.
TEST(CurvePoints, TrimmedCircle) {
  // A circle of radius 2 about (1, 1); #21 and #22 lie on it at 0 and 90
  // degrees, #23 beyond #21.
  const std::string circle =
      kDegrees +
      "#1=IFCCARTESIANPOINT((1.,1.));#2=IFCAXIS2PLACEMENT2D(#1,$);#3=IFCCIRCLE(#2,2.);"
      "#21=IFCCARTESIANPOINT((3.,1.));#22=IFCCARTESIANPOINT((1.,3.));#23=IFCCARTESIANPOINT((4.,1.));";
  struct Case {
    const char* name;
    const char* trims;  // the trimmed curve's parameters after its basis
    // The swept angle over 11.25 degrees, plus one: 90 degrees gives 9 points, 180 gives 17, 270
    // gives 25 and a whole turn 33. Going clockwise from 0 to 90 sweeps 270 degrees, hence 25.
    size_t count;
    Vec3 first, last;
    // Set only where points lying on the circle decide both ends. Ends computed from a parameter
    // or by projection are held to 1e-12 instead.
    bool exact;          // the ends are the points as written
    // In the first case index 4 is 45 degrees, at 1 + 2 * cos(45 degrees) = 1 + sqrt(2) on both
    // axes. In the clockwise cases index 8 is a quarter turn backwards, at (1, -1).
    size_t sample = 0;   // a point between, when not 0
    Vec3 sample_at{};
  } cases[] = {
      {"parameters counter-clockwise",
       "(IFCPARAMETERVALUE(0.)),(IFCPARAMETERVALUE(90.)),.T.,.PARAMETER.", 9, {3, 1, 0},
       {1, 3, 0}, false, 4, {1 + std::sqrt(2.0), 1 + std::sqrt(2.0), 0}},
      {"parameters clockwise", "(IFCPARAMETERVALUE(0.)),(IFCPARAMETERVALUE(90.)),.F.,.PARAMETER.",
       25, {3, 1, 0}, {1, 3, 0}, false, 8, {1, -1, 0}},
      {"parameters across zero",
       "(IFCPARAMETERVALUE(270.)),(IFCPARAMETERVALUE(0.)),.T.,.PARAMETER.", 9, {1, -1, 0},
       {3, 1, 0}, false},
      {"points counter-clockwise", "(#21),(#22),.T.,.CARTESIAN.", 9, {3, 1, 0}, {1, 3, 0}, true,
       4, {1 + std::sqrt(2.0), 1 + std::sqrt(2.0), 0}},
      {"points clockwise", "(#21),(#22),.F.,.CARTESIAN.", 25, {3, 1, 0}, {1, 3, 0}, true, 8,
       {1, -1, 0}},
      {"parameters named master",
       "(#21,IFCPARAMETERVALUE(0.)),(#22,IFCPARAMETERVALUE(180.)),.T.,.PARAMETER.", 17,
       {3, 1, 0}, {-1, 1, 0}, false},
      {"points named master",
       "(#21,IFCPARAMETERVALUE(0.)),(IFCPARAMETERVALUE(180.),#22),.T.,.CARTESIAN.", 9, {3, 1, 0},
       {1, 3, 0}, true},
      {"unspecified master prefers points",
       "(#21,IFCPARAMETERVALUE(0.)),(#22,IFCPARAMETERVALUE(180.)),.T.,.UNSPECIFIED.", 9,
       {3, 1, 0}, {1, 3, 0}, true},
      {"a point off the circle ends where it projects to", "(#23),(#22),.T.,.CARTESIAN.", 9,
       {3, 1, 0}, {1, 3, 0}, false},
      {"falls back on what is given", "(IFCPARAMETERVALUE(0.)),(#22),.T.,.PARAMETER.", 9,
       {3, 1, 0}, {1, 3, 0}, false},
      {"equal trims run the whole turn",
       "(IFCPARAMETERVALUE(90.)),(IFCPARAMETERVALUE(90.)),.T.,.PARAMETER.", 33, {1, 3, 0},
       {1, 3, 0}, false, 16, {1, -1, 0}},
  };
  for (const Case& c : cases) {
    // The trims are pasted in behind the basis circle #3, so each string has to supply both trims,
    // the sense and the master.
    auto model = parse_data(circle + "#20=IFCTRIMMEDCURVE(#3," + c.trims + ");");
    auto pts = curve_points(model, 20);
    ASSERT_TRUE(pts.ok()) << c.name;
    ASSERT_EQ(pts->size(), c.count) << c.name;
    expect_arc(*pts, 0, pts->size() - 1, {1, 1, 0}, 2, c.name);
    // Compared with == because a neighbouring piece of an outline can meet the arc without a gap
    // only if the written point itself is returned.
    if (c.exact) {
      EXPECT_TRUE(pts->front() == c.first) << c.name;
      EXPECT_TRUE(pts->back() == c.last) << c.name;
    }
    expect_near(pts->front(), c.first, c.name, 1e-12);
    expect_near(pts->back(), c.last, c.name, 1e-12);
    // Using 0 for no sample loses nothing, since index 0 is already checked as the front.
    if (c.sample) expect_near((*pts)[c.sample], c.sample_at, c.name, 1e-12);
  }
}

// One model holds the trimmed curves, and each is fetched by its own id: an ellipse, a circle
// upright in 3D, a line, and a polyline trimmed forwards, backwards and from a point beside it.
TEST(CurvePoints, TrimmedEllipsesLinesAndPolylines) {
  auto model = parse_data(
      kDegrees +
      "#1=IFCCARTESIANPOINT((0.,0.));#2=IFCAXIS2PLACEMENT2D(#1,$);"
      "#3=IFCELLIPSE(#2,2.,1.);"
      "#4=IFCTRIMMEDCURVE(#3,(IFCPARAMETERVALUE(0.)),(IFCPARAMETERVALUE(90.)),.T.,.PARAMETER.);"
      // A circle standing in the XZ plane: its Y axis is world Z.
      "#5=IFCCARTESIANPOINT((0.,0.,0.));#6=IFCDIRECTION((0.,-1.,0.));#7=IFCDIRECTION((1.,0.,0.));"
      "#8=IFCAXIS2PLACEMENT3D(#5,#6,#7);#9=IFCCIRCLE(#8,1.);"
      "#10=IFCTRIMMEDCURVE(#9,(IFCPARAMETERVALUE(0.)),(IFCPARAMETERVALUE(90.)),.T.,.PARAMETER.);"
      "#11=IFCCARTESIANPOINT((1.,1.));#12=IFCDIRECTION((1.,0.));#13=IFCVECTOR(#12,2.);"
      "#14=IFCLINE(#11,#13);"
      "#15=IFCTRIMMEDCURVE(#14,(IFCPARAMETERVALUE(1.)),(IFCPARAMETERVALUE(3.)),.T.,.PARAMETER.);"
      "#16=IFCCARTESIANPOINT((2.,1.));#17=IFCCARTESIANPOINT((5.,1.));"
      "#18=IFCTRIMMEDCURVE(#14,(#16),(#17),.T.,.CARTESIAN.);"
      "#20=IFCCARTESIANPOINT((1.,0.));#21=IFCCARTESIANPOINT((1.,1.));"
      "#22=IFCCARTESIANPOINT((0.,1.));#23=IFCPOLYLINE((#1,#20,#21,#22));"
      "#24=IFCTRIMMEDCURVE(#23,(IFCPARAMETERVALUE(0.5)),(IFCPARAMETERVALUE(2.5)),.T.,.PARAMETER.);"
      "#25=IFCTRIMMEDCURVE(#23,(IFCPARAMETERVALUE(2.5)),(IFCPARAMETERVALUE(0.5)),.F.,.PARAMETER.);"
      "#26=IFCCARTESIANPOINT((0.5,-0.1));"
      "#27=IFCTRIMMEDCURVE(#23,(#26),(IFCPARAMETERVALUE(1.)),.T.,.CARTESIAN.);");

  auto ellipse = curve_points(model, 4);
  ASSERT_TRUE(ellipse.ok());
  ASSERT_EQ(ellipse->size(), 9u);
  expect_near(ellipse->front(), {2, 0, 0}, "ellipse start");
  // The ellipse is stepped evenly in its parameter, not in arc length: index 4 of 8 is 45 degrees,
  // so the point is (2 * cos 45, 1 * sin 45).
  expect_near((*ellipse)[4], {std::sqrt(2.0), std::sqrt(0.5), 0}, "ellipse middle");
  expect_near(ellipse->back(), {0, 1, 0}, "ellipse end");

  auto upright = curve_points(model, 10);
  ASSERT_TRUE(upright.ok());
  ASSERT_EQ(upright->size(), 9u);
  // The position's Z is -Y and its X is +X, so its Y axis, Z cross X, is +Z. The quarter turn
  // therefore ends at (0, 0, 1), and y stays 0 all the way.
  expect_near(upright->back(), {0, 0, 1}, "the 3D position is applied");
  for (Vec3 p : *upright) EXPECT_NEAR(p.y, 0.0, 1e-15);

  auto line = curve_points(model, 15);
  ASSERT_TRUE(line.ok());
  // A parameter counts whole vectors, here 2 long, from the line's point (1, 1): parameter 1 is x
  // = 1 + 2 = 3 and parameter 3 is x = 1 + 6 = 7.
  expect_points(*line, {{3, 1, 0}, {7, 1, 0}}, "line by parameters: the vector's length counts");
  auto line_points = curve_points(model, 18);
  ASSERT_TRUE(line_points.ok());
  expect_points(*line_points, {{2, 1, 0}, {5, 1, 0}}, "line by points");

  // A polyline's parameter counts its vertices from 0, with the fraction running along the edge
  // that follows. So 0.5 is (0.5, 0), halfway along the first edge, and 2.5 is (0.5, 1), halfway
  // along the third; the vertices 1 and 2 between them are kept. Case 25 walks the same stretch
  // backwards through its .F. sense.
  struct PolylineCase {
    uint64_t id;
    std::vector<Vec3> expected;
  } polylines[] = {
      {24, {{0.5, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0.5, 1, 0}}},
      {25, {{0.5, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0.5, 0, 0}}},
      // A point off the curve ends it where it projects to.
      {27, {{0.5, 0, 0}, {1, 0, 0}}},
  };
  for (const PolylineCase& c : polylines) {
    auto pts = curve_points(model, c.id);
    ASSERT_TRUE(pts.ok()) << c.id;
    expect_points(*pts, c.expected, "polyline #" + std::to_string(c.id));
  }
}

// Untrimmed curves are read with a placement whose first axis is world +Y, so that an ignored or
// misread direction shows up in the points.
TEST(CurvePoints, WholeCirclesAndEllipses) {
  auto model = parse_data(
      "#1=IFCCARTESIANPOINT((1.,1.));#2=IFCDIRECTION((0.,1.));#3=IFCAXIS2PLACEMENT2D(#1,#2);"
      "#4=IFCCIRCLE(#3,2.);#5=IFCELLIPSE(#3,2.,1.);");
  auto circle = curve_points(model, 4);
  ASSERT_TRUE(circle.ok());
  std::vector<Vec3> expected;
  // The local x axis is world +Y and the local y axis is world -X, so a local point (x, y) about
  // the centre (1, 1) becomes (1 - y, 1 + x).
  for (Vec3 p : circle_polygon(2)) expected.push_back({1 - p.y, 1 + p.x, 0});  // turned a quarter
  expect_points(*circle, expected, "circle");

  auto ellipse = curve_points(model, 5);
  ASSERT_TRUE(ellipse.ok());
  // A whole curve has 32 points, as its start is not repeated at the end; a trimmed whole turn, by
  // contrast, has 33.
  ASSERT_EQ(ellipse->size(), 32u);
  expect_near(ellipse->front(), {1, 3, 0}, "ellipse on its turned first axis");
  // Index 8 is a quarter turn, one unit along the second semi-axis: (1 - 1, 1) = (0, 1).
  expect_near((*ellipse)[8], {0, 1, 0}, "ellipse on its second axis");
}

// Segments name their points by index, counted from 1, and may be lines or arcs through three
// points. A point shared by two neighbouring segments must come out once.
TEST(CurvePoints, IndexedPolyCurveWithArcs) {
  auto model = parse_data(
      "#1=IFCCARTESIANPOINTLIST2D(((0.,0.),(1.,0.),(2.,1.),(1.,2.),(0.,2.)));"
      "#2=IFCINDEXEDPOLYCURVE(#1,(IFCLINEINDEX((1,2)),IFCARCINDEX((2,3,4)),IFCLINEINDEX((4,5,1))),$);"
      "#3=IFCINDEXEDPOLYCURVE(#1,(IFCLINEINDEX((1,5,4)),IFCARCINDEX((4,3,2)),IFCLINEINDEX((2,1))),$);"
      "#4=IFCCARTESIANPOINTLIST3D(((0.,0.,0.),(1.,0.,1.),(2.,0.,0.)));"
      "#5=IFCINDEXEDPOLYCURVE(#4,(IFCARCINDEX((1,2,3))),$);"
      "#6=IFCCARTESIANPOINTLIST2D(((0.,0.),(1.,0.),(2.,0.)));"
      "#7=IFCINDEXEDPOLYCURVE(#6,(IFCARCINDEX((1,2,3))),$);"
      "#10=IFCINDEXEDPOLYCURVE(#1,(IFCLINEINDEX((1,6))),$);"
      "#11=IFCINDEXEDPOLYCURVE(#1,(IFCLINEINDEX((0,1))),$);"
      "#12=IFCINDEXEDPOLYCURVE(#1,(IFCARCINDEX((1,2))),$);"
      "#13=IFCINDEXEDPOLYCURVE(#1,(IFCSPLINEINDEX((1,2,3))),$);"
      "#14=IFCINDEXEDPOLYCURVE(#1,(1,2),$);");

  // A unit square's left half and a half circle on its right.
  double half_disc = 8 * std::sin(kPiValue / 16);  // the 16-gon's half of the unit disc
  auto ccw = curve_points(model, 2);
  ASSERT_TRUE(ccw.ok());
  // Two points from the first line, 16 more for the half circle and two for the last line, which
  // returns to the start. The arc therefore fills indices 1 to 17, with its middle at 9.
  ASSERT_EQ(ccw->size(), 20u);
  EXPECT_TRUE((*ccw)[1] == Vec3({1, 0, 0}));
  EXPECT_TRUE((*ccw)[17] == Vec3({1, 2, 0})) << "the arc ends on its third point exactly";
  expect_arc(*ccw, 1, 17, {1, 1, 0}, 1, "arc");
  expect_near((*ccw)[9], {2, 1, 0}, "through the middle point", 1e-12);
  EXPECT_NEAR(signed_area2(*ccw) / 2, 2 + half_disc, 1e-12);

  auto cw = curve_points(model, 3);  // the same outline the other way round
  ASSERT_TRUE(cw.ok());
  // Here the three-point line comes first, so the arc fills indices 2 to 18 and its middle is at
  // 10. The area turns negative because the outline runs clockwise.
  ASSERT_EQ(cw->size(), 20u);
  expect_near((*cw)[10], {2, 1, 0}, "clockwise through the middle point", 1e-12);
  EXPECT_NEAR(signed_area2(*cw) / 2, -(2 + half_disc), 1e-12);

  // The three points lie in the XZ plane, so the arc's plane has to come from the points
  // themselves and not from an assumed Z axis.
  auto upright = curve_points(model, 5);
  ASSERT_TRUE(upright.ok());
  ASSERT_EQ(upright->size(), 17u);
  expect_arc(*upright, 0, 16, {1, 0, 0}, 1, "3D arc");
  expect_near((*upright)[8], {1, 0, 1}, "3D arc middle", 1e-12);

  // Points in a line have no circle through them; instead of failing, the segment gives back its
  // three points.
  auto straight = curve_points(model, 7);
  ASSERT_TRUE(straight.ok());
  expect_points(*straight, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, "an arc through three points in a line");

  // The list has five points, so index 6 is past its end and 0 comes before its first. A known
  // kind of segment with bad content is Invalid, while a kind that is not handled is Unsupported.
  EXPECT_EQ(curve_points(model, 10).error().kind, GeomFailure::Invalid) << "index past the list";
  EXPECT_EQ(curve_points(model, 11).error().kind, GeomFailure::Invalid) << "index 0";
  EXPECT_EQ(curve_points(model, 12).error().kind, GeomFailure::Invalid) << "arc of two points";
  EXPECT_EQ(curve_points(model, 13).error().kind, GeomFailure::Unsupported) << "unknown segment";
  EXPECT_EQ(curve_points(model, 14).error().kind, GeomFailure::Invalid) << "untyped segments";
}

// Checks how the end of one segment meets the start of the next: joined when they agree within
// rounding, both kept when there is a real gap, and reversed first when the segment's sense is .F.
TEST(CurvePoints, CompositeJoins) {
  auto model = parse_data(
      "#1=IFCCARTESIANPOINT((0.,0.));#2=IFCCARTESIANPOINT((1.,0.));#3=IFCCARTESIANPOINT((1.,1.));"
      "#4=IFCCARTESIANPOINT((2.,0.));#5=IFCCARTESIANPOINT((1.000000000001,0.));"
      "#6=IFCCARTESIANPOINT((0.,0.000000000001));"
      "#10=IFCPOLYLINE((#1,#2));#11=IFCPOLYLINE((#3,#2));#12=IFCPOLYLINE((#4,#3));"
      "#13=IFCPOLYLINE((#5,#3,#6));"
      "#20=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#10);"
      "#21=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.F.,#11);"
      "#22=IFCCOMPOSITECURVESEGMENT(.DISCONTINUOUS.,.T.,#12);"
      "#23=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#13);"
      "#30=IFCCOMPOSITECURVE((#20,#21),.F.);"   // reversed second segment
      "#31=IFCCOMPOSITECURVE((#20,#22),.F.);"   // a gap: both ends kept
      "#32=IFCCOMPOSITECURVE((#20,#23),.F.);"   // ends that meet within rounding, and close
      "#33=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#30);#34=IFCCOMPOSITECURVE((#33),.F.);"
      "#35=IFCCOMPOSITECURVEONSURFACE((#20,#21),.F.);"
      "#40=IFCCURVESEGMENT(.CONTINUOUS.,$,$,$,#10);#41=IFCCOMPOSITECURVE((#40),.F.);"
      "#42=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#43);#43=IFCCOMPOSITECURVE((#42),.F.);"
      "#44=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#99);#45=IFCCOMPOSITECURVE((#44),.F.);"
      "#46=IFCCOMPOSITECURVE((),.F.);");

  struct Case {
    uint64_t id;
    // Curve 30 reverses #11 so that it starts at (1, 0), and the shared point is written once.
    // Curve 31 jumps from (1, 0) to (2, 0), so both points stay in the list.
    std::vector<Vec3> expected;
  } cases[] = {
      {30, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}},
      {31, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 1, 0}}},
      {32, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}}},
      {34, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}},
      {35, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}},
  };
  for (const Case& c : cases) {
    auto pts = curve_points(model, c.id);
    ASSERT_TRUE(pts.ok()) << c.id;
    expect_points(*pts, c.expected, "composite #" + std::to_string(c.id));
  }
  // The comparison above allows 1e-9 and cannot see offsets of 1e-12, so the joined point and the
  // closing point are checked again with ==.
  auto joined = curve_points(model, 32);
  ASSERT_TRUE(joined.ok());
  EXPECT_TRUE((*joined)[1] == Vec3({1, 0, 0})) << "the earlier segment's end is kept";
  EXPECT_TRUE(joined->back() == joined->front()) << "the closing point is made exact";

  // Only the failure is required here; its kind is left open.
  EXPECT_FALSE(curve_points(model, 41).ok()) << "alignment segments without placement or length";
  // #42 and #43 refer to each other, so reading them has to stop with an error rather than recurse
  // without end.
  EXPECT_EQ(curve_points(model, 43).error().kind, GeomFailure::Invalid) << "a curve inside itself";
  EXPECT_EQ(curve_points(model, 45).error().kind, GeomFailure::NotFound);
  EXPECT_EQ(curve_points(model, 46).error().kind, GeomFailure::Invalid) << "no segments";
}

// The text stays short because each level repeats one segment 64 times, yet following it in full
// would reach 64^5, about 1.07 billion polylines. The reader must give up long before that.
TEST(CurvePoints, SharedPartsCannotMultiplyWithoutBound) {
  // Five levels of composites, each of 64 segments on the level below: 64^5
  // polylines if every reference were followed to the end.
  std::string data = "#1=IFCCARTESIANPOINT((0.,0.));#2=IFCCARTESIANPOINT((1.,0.));#10=IFCPOLYLINE((#1,#2));";
  // The curve the next level refers to: the polyline at first, then the composite just written.
  // After the loop it is the top level, #501.
  uint64_t below = 10;
  for (uint64_t level = 1; level <= 5; ++level) {
    // Level 3 uses #300 for its segment and #301 for its curve, so the ids stay clear of each
    // other and of #1, #2 and #10.
    uint64_t segment = 100 * level, curve = segment + 1;
    data += testing::ref(segment);
    data += "=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,";
    data += testing::ref(below);
    data += ");";
    data += testing::ref(curve);
    data += "=IFCCOMPOSITECURVE((";
    for (int k = 0; k < 64; ++k) {
      if (k) data += ",";
      data += testing::ref(segment);
    }
    data += "),.F.);";
    below = curve;
  }
  auto model = parse_data(data);
  // Two levels unfold to 64 * 64 = 4096 polylines, which must still be read, so the limit may not
  // be set below that.
  EXPECT_TRUE(curve_points(model, 201).ok()) << "two levels are small enough";
  EXPECT_EQ(curve_points(model, below).error().kind, GeomFailure::Invalid);
}

// Each row is a curve that must fail, with the kind that tells a caller why. A trimmed curve
// reports the trouble of its basis: Unsupported for the B-spline, NotFound for the missing #99.
TEST(CurvePoints, UnreadableCurves) {
  auto model = parse_data(
      "#1=IFCCARTESIANPOINT((0.,0.));#2=IFCAXIS2PLACEMENT2D(#1,$);"
      "#3=IFCCIRCLE(#2,0.);#4=IFCTRIMMEDCURVE(#3,(IFCPARAMETERVALUE(0.)),(IFCPARAMETERVALUE(1.)),.T.,.PARAMETER.);"
      "#5=IFCCIRCLE(#2,1.);#6=IFCTRIMMEDCURVE(#5,(),(IFCPARAMETERVALUE(1.)),.T.,.PARAMETER.);"
      "#7=IFCELLIPSE(#2,1.,-1.);"
      "#8=IFCCIRCLE(#1,1.);"
      "#9=IFCBSPLINECURVE(1,(#1,#1),.UNSPECIFIED.,.F.,.F.);"
      "#10=IFCTRIMMEDCURVE(#9,(IFCPARAMETERVALUE(0.)),(IFCPARAMETERVALUE(1.)),.T.,.PARAMETER.);"
      "#11=IFCTRIMMEDCURVE(#99,(IFCPARAMETERVALUE(0.)),(IFCPARAMETERVALUE(1.)),.T.,.PARAMETER.);"
      "#12=IFCDIRECTION((1.,0.));#13=IFCVECTOR(#12,2.);#14=IFCLINE(#1,#13);"
      "#15=IFCTRIMMEDCURVE(#14,(IFCPARAMETERVALUE(1.)),(IFCPARAMETERVALUE(1.)),.T.,.PARAMETER.);");
  // Equal trims are Invalid on a line, which would shrink to a point, whereas on a circle they
  // mean the whole turn.
  struct Case {
    uint64_t id;
    GeomFailure kind;
    const char* why;
  } cases[] = {
      {4, GeomFailure::Invalid, "radius 0"},
      {6, GeomFailure::Invalid, "an empty trim"},
      {7, GeomFailure::Invalid, "negative semi-axis"},
      {8, GeomFailure::Invalid, "position not a placement"},
      {9, GeomFailure::Unsupported, "B-spline"},
      {10, GeomFailure::Unsupported, "trimmed B-spline"},
      {11, GeomFailure::NotFound, "missing basis"},
      {15, GeomFailure::Invalid, "a line trimmed to a point"},
  };
  for (const Case& c : cases) {
    auto pts = curve_points(model, c.id);
    // Must stop the test on success, because the next line reads an error that a successful result
    // does not hold.
    ASSERT_FALSE(pts.ok()) << c.why;
    EXPECT_EQ(pts.error().kind, c.kind) << c.why;
  }
}

}  // namespace
}  // namespace quarnix::geometry
