/*
 * Feeds small IFC models, written as STEP text, to the mesher and checks the triangles that come
 * back. Most tests let product() wrap their items into an instance #100, which mesh() parses and
 * meshes with no openings and a new placement cache. An empty result means nothing could be drawn;
 * otherwise the tests compare bounding box, signed volume, vertex counts and closed edges with
 * values worked out by hand. All snippets of one model share a single number space, so data passed
 * to product() has to stay clear of #1 to #3 and #98 to #100. The last test asks for vertex
 * estimates instead and builds no mesh.
 */
#include "geometry/mesher.h"
#include "geometry/trig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "ifc_text.h"
#include "mesh_checks.h"

namespace quarnix::geometry {
namespace {

using testing::Box;
using testing::box;
using testing::expect_box;
using testing::expect_well_formed;
using testing::parse_data;
using testing::position;
using testing::real;
using testing::ref;
using testing::volume;

// The shared start of every model: a root placement #3 at the origin.
const std::string kOrigin =
    "#1=IFCCARTESIANPOINT((0.,0.,0.));#2=IFCAXIS2PLACEMENT3D(#1,$,$);#3=IFCLOCALPLACEMENT($,#2);";

// A product #100 of `type` at the origin whose one "Body" representation
// holds `items`; `data` defines them.
std::string product(const std::string& type, const std::string& items, const std::string& data) {
  // `items` is spliced into the list as it stands, so it can hold several references separated by
  // commas. The placement goes in as the sixth parameter and the shape as the seventh, the two
  // slots the tests of broken products vary.
  return kOrigin + data + "#98=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(" + items + "));" +
         "#99=IFCPRODUCTDEFINITIONSHAPE($,$,(#98));#100=" + type + "('g',$,$,$,$,#3,#99,$,$);";
}

// Gives nullopt when #100 has nothing to draw. Text that does not parse fails the test inside
// parse_data, and meshing then runs on an empty model. `scale` multiplies lengths, and the cache
// lives for one call, so no placement carries over between cases.
std::optional<ProductMesh> mesh(const std::string& data, double scale = 1.0) {
  auto model = parse_data(data);
  PlacementCache cache;
  return mesh_product(model, 100, scale, OpeningMap{}, cache);
}

TEST(Extrusion, RectangleWall) {
  auto m = mesh(product("IFCWALL", "#6",
                        "#4=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,400.,200.);#5=IFCDIRECTION((0.,0.,1.));"
                        "#6=IFCEXTRUDEDAREASOLID(#4,#2,#5,3000.);"));
  ASSERT_TRUE(m.has_value());
  // Every face has its own four corners so that it can have its own normal: 6 faces x 4 = 24
  // vertices, and 6 x 2 triangles x 3 = 36 indices.
  EXPECT_EQ(m->vertex_count(), 24u);
  EXPECT_EQ(m->index_count(), 36u);
  expect_well_formed(*m, "wall");
  // The profile is centred on its origin, so 400 x 200 reaches from -200 to 200 and from -100 to
  // 100, while the depth starts at 0.
  expect_box(*m, {-200, -100, 0}, {200, 100, 3000}, "wall");
  EXPECT_NEAR(volume(*m), 400.0 * 200 * 3000, 1e-3);
}

// One row of the table below. `lo`, `hi` and `volume` are read only when `drawn` is true, so rows
// that draw nothing leave them out.
struct ExtrusionCase {
  const char* name;
  const char* data;   // defines #6, may use the profile #4 (a 2 x 2 square)
  bool drawn;
  Vec3 lo{}, hi{};
  double volume = 0;  // signed: negative when the faces point into the solid
};

TEST(Extrusion, Variants) {
  // Expected values follow from the square's area of 4. The oblique row normalises (0, 1, 1) to
  // about (0, 0.707, 0.707), so a depth of 2 moves the top by 1.414 in y and in z, and the volume
  // is 4 x 1.414. In the last row the local z axis is world x and the local x axis is world y,
  // which puts local y along world z: the square spans z 4 to 6 around the lifted origin and is
  // swept along x from 0 to 3.
  const ExtrusionCase cases[] = {
      {"depth 0", "#6=IFCEXTRUDEDAREASOLID(#4,$,$,0.);", false},
      {"depth not a number", "#6=IFCEXTRUDEDAREASOLID(#4,$,$,'3');", false},
      {"swept area not a reference", "#6=IFCEXTRUDEDAREASOLID($,$,$,3.);", false},
      {"unsupported profile",
       "#7=IFCARBITRARYOPENPROFILEDEF(.CURVE.,$,$);#6=IFCEXTRUDEDAREASOLID(#7,$,$,3.);", false},
      {"bad position", "#7=IFCAXIS2PLACEMENT2D($,$);#6=IFCEXTRUDEDAREASOLID(#4,#7,$,3.);", false},
      {"zero direction", "#7=IFCDIRECTION((0.,0.,0.));#6=IFCEXTRUDEDAREASOLID(#4,$,#7,3.);", false},
      {"no direction extrudes up", "#6=IFCEXTRUDEDAREASOLID(#4,$,$,3.);", true, {-1, -1, 0},
       {1, 1, 3}, 12},
      {"unreadable direction extrudes up",
       "#7=IFCDIRECTION(());#6=IFCEXTRUDEDAREASOLID(#4,$,#7,3.);", true, {-1, -1, 0}, {1, 1, 3}, 12},
      {"direction is normalised",
       "#7=IFCDIRECTION((0.,0.,10.));#6=IFCEXTRUDEDAREASOLID(#4,$,#7,3.);", true, {-1, -1, 0},
       {1, 1, 3}, 12},
      {"negative depth extrudes backwards, faces outwards", "#6=IFCEXTRUDEDAREASOLID(#4,$,$,-3.);",
       true, {-1, -1, -3}, {1, 1, 0}, 12},
      // As authoring tools write openings: the axis turned over and the
      // direction reversed to compensate, which sweeps the same box.
      {"negative direction, axis turned over: faces outwards",
       "#7=IFCDIRECTION((0.,0.,-1.));#8=IFCCARTESIANPOINT((0.,0.,0.));#9=IFCDIRECTION((0.,0.,-1.));"
       "#10=IFCAXIS2PLACEMENT3D(#8,#9,$);#6=IFCEXTRUDEDAREASOLID(#4,#10,#7,3.);",
       true, {-1, -1, 0}, {1, 1, 3}, 12},
      {"negative direction: sweeps down, faces outwards",
       "#7=IFCDIRECTION((0.,0.,-1.));#6=IFCEXTRUDEDAREASOLID(#4,$,#7,3.);", true, {-1, -1, -3},
       {1, 1, 0}, 12},
      {"oblique direction shears the prism",
       "#7=IFCDIRECTION((0.,1.,1.));#6=IFCEXTRUDEDAREASOLID(#4,$,#7,2.);", true,
       {-1, -1, 0}, {1, 1 + std::sqrt(2.0), std::sqrt(2.0)}, 4 * std::sqrt(2.0)},
      {"position turns and lifts the profile",
       "#7=IFCCARTESIANPOINT((0.,0.,5.));#8=IFCDIRECTION((1.,0.,0.));#9=IFCDIRECTION((0.,1.,0.));"
       "#10=IFCAXIS2PLACEMENT3D(#7,#8,#9);#6=IFCEXTRUDEDAREASOLID(#4,#10,$,3.);",
       true, {0, -1, 4}, {3, 1, 6}, 12},
  };
  for (const ExtrusionCase& c : cases) {
    std::string data = std::string("#4=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,2.,2.);") + c.data;
    auto m = mesh(product("IFCSLAB", "#6", data));
    // A mismatch ends the whole test, because the lines below dereference the mesh.
    ASSERT_EQ(m.has_value(), c.drawn) << c.name;
    if (!c.drawn) continue;
    // Shearing or turning the prism changes no face count, so every drawn row has the plain box's
    // 24 vertices.
    EXPECT_EQ(m->vertex_count(), 24u) << c.name;
    expect_well_formed(*m, c.name);
    expect_box(*m, c.lo, c.hi, c.name);
    EXPECT_NEAR(volume(*m), c.volume, 1e-9) << c.name;
  }
}

// Item #1000 placed through a mapped item that mirrors it in y (#1005), with
// #12 the origin.
const std::string kMirroredItem =
    "#1001=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#1000));"
    "#1002=IFCAXIS2PLACEMENT3D(#12,$,$);#1003=IFCREPRESENTATIONMAP(#1002,#1001);"
    "#1004=IFCCARTESIANTRANSFORMATIONOPERATOR3DNONUNIFORM($,$,#12,1.,$,-1.,1.);"
    "#1005=IFCMAPPEDITEM(#1003,#1004);";

// Every solid kind written the way that turns its natural winding round (a
// negative direction, a negative angle, an axis pointing down), on its own
// and placed through a mirroring mapped item: each must enclose a positive
// volume with every edge walked once each way.
TEST(Winding, EverySolidKindFacesOutwards) {
  // Building blocks for the cases. #18 is the square moved to x = 5, clear of the y axis that #15
  // and #20 revolve it about; the tapered case also uses it as its end profile, so that solid
  // leans sideways. #22 runs from x = 10 back to 0, and #13 is a placement with its z axis down.
  // #12 must stay the origin, since kMirroredItem refers to it.
  const std::string shared =
      "#10=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,2.,2.);#11=IFCDIRECTION((0.,0.,-1.));"
      "#12=IFCCARTESIANPOINT((0.,0.,0.));#13=IFCAXIS2PLACEMENT3D(#12,#11,$);"
      "#14=IFCDIRECTION((0.,1.,0.));#15=IFCAXIS1PLACEMENT(#12,#14);"
      "#16=IFCCARTESIANPOINT((5.,0.));#17=IFCAXIS2PLACEMENT2D(#16,$);"
      "#18=IFCRECTANGLEPROFILEDEF(.AREA.,$,#17,2.,2.);#19=IFCDIRECTION((0.,-1.,0.));"
      "#20=IFCAXIS1PLACEMENT(#12,#19);#21=IFCCARTESIANPOINT((10.,0.,0.));"
      "#22=IFCPOLYLINE((#21,#12));#23=IFCRECTANGLEHOLLOWPROFILEDEF(.AREA.,$,$,4.,4.,0.5,$,$);"
      "#24=IFCDIRECTION((1.,0.,0.));";
  const struct {
    const char* name;
    std::string item;
  } cases[] = {
      {"extrusion, negative direction", "#1000=IFCEXTRUDEDAREASOLID(#10,$,#11,3.);"},
      {"extrusion, axis down, negative direction", "#1000=IFCEXTRUDEDAREASOLID(#10,#13,#11,3.);"},
      {"extrusion of a hollow profile, negative direction", "#1000=IFCEXTRUDEDAREASOLID(#23,$,#11,3.);"},
      {"tapered extrusion, negative direction", "#1000=IFCEXTRUDEDAREASOLIDTAPERED(#10,$,#11,3.,#18);"},
      {"revolution, negative angle", "#1000=IFCREVOLVEDAREASOLID(#18,$,#15,-1.5);"},
      {"revolution about an axis pointing the other way", "#1000=IFCREVOLVEDAREASOLID(#18,$,#20,1.5);"},
      {"swept disk along a path running backwards", "#1000=IFCSWEPTDISKSOLID(#22,1.,$,$,$);"},
      {"fixed reference sweep along a path running backwards",
       "#1000=IFCFIXEDREFERENCESWEPTAREASOLID(#10,$,#22,$,$,#24);"},
      {"block placed with its axis down", "#1000=IFCBLOCK(#13,1.,2.,3.);"},
      {"cylinder placed with its axis down", "#1000=IFCRIGHTCIRCULARCYLINDER(#13,3.,1.);"},
      {"cone placed with its axis down", "#1000=IFCRIGHTCIRCULARCONE(#13,3.,1.);"},
      {"pyramid placed with its axis down", "#1000=IFCRECTANGULARPYRAMID(#13,1.,2.,3.);"},
  };
  for (const auto& c : cases) {
    // Mirroring reverses the winding once more, so a mesher that merely turned every triangle
    // round for a negative direction would pass one of the two runs and fail the other.
    for (bool mirrored : {false, true}) {
      std::string label = std::string(c.name) + (mirrored ? ", mirrored" : "");
      std::string data = shared + c.item;
      std::string items = "#1000";
      if (mirrored) {
        data += kMirroredItem;
        // Only the mapped item is listed. #1000 is then reached through the map alone, so the mesh
        // holds the mirrored copy and not the plain solid beside it.
        items = "#1005";
      }
      auto m = mesh(product("IFCBUILDINGELEMENTPROXY", items, data));
      ASSERT_TRUE(m.has_value()) << label;
      expect_well_formed(*m, label);
      testing::expect_closed(*m, label, 1e-6);
      // A solid turned completely inside out still walks every edge once each way, and its normals
      // may have turned along with its triangles. The sign of the volume is what tells the two
      // apart.
      EXPECT_GT(volume(*m), 0) << label;
    }
  }
}

// A long outline's caps are triangulated once in the profile's plane and
// placed: the solid stays closed with the outline's volume whatever its
// winding, the sweep's side or a mirroring placement.
TEST(Extrusion, LongOutlineCapsAreClosedWhateverTheWinding) {
  // Two point orders, two depth signs and two placements give eight solids, which must all enclose
  // the same volume.
  for (bool clockwise : {false, true}) {
    // A comb of 1,000 teeth (2,002 points) above a base strip.
    std::vector<std::pair<int, int>> points;
    // Tooth i adds a valley at (2i, 0) and a tip at (2i + 1, 7), or 9 for odd i. The uneven
    // heights keep the tips from lying on one line. Two base corners close the outline, giving
    // 2,002 points.
    for (int i = 0; i < 1000; ++i) points.push_back({2 * i, 0}), points.push_back({2 * i + 1, i % 2 ? 9 : 7});
    points.push_back({2000, -5});
    points.push_back({0, -5});
    if (clockwise) std::reverse(points.begin(), points.end());
    // Twice the signed area by the shoelace formula. Reversing the points flips its sign, hence
    // the abs() in the check. The comb covers 17,997.5, so the sum is 35,995 in size and the
    // volume at height 3 is 53,992.5.
    double area2 = 0;
    std::string list;
    for (size_t i = 0; i < points.size(); ++i) {
      // The modulo pairs the last point with the first, which adds the closing edge that the point
      // list itself does not spell out.
      const auto [x0, y0] = points[i];
      const auto [x1, y1] = points[(i + 1) % points.size()];
      area2 += double(x0) * y1 - double(x1) * y0;
      // Writes the point in the same pass that measures it, so the text and the area come from the
      // same order. The dot after each integer makes it a STEP real.
      list += (i ? ",(" : "(") + std::to_string(x0) + ".," + std::to_string(y0) + ".)";
    }
    const std::string profile = "#30=IFCCARTESIANPOINTLIST2D((" + list + "),$);#31=IFCINDEXEDPOLYCURVE(#30,$,.F.);"
                                "#4=IFCARBITRARYCLOSEDPROFILEDEF(.AREA.,$,#31);#12=IFCCARTESIANPOINT((0.,0.,0.));"
                                "#11=IFCDIRECTION((0.,0.,-1.));";
    for (const char* depth : {"3.", "-3."}) {
      for (bool mirrored : {false, true}) {
        std::string label = std::string(clockwise ? "clockwise" : "counter-clockwise") + ", depth " + depth +
                            (mirrored ? ", mirrored" : "");
        // The solid is numbered #1000 because kMirroredItem maps that instance; the #12 it also
        // needs is defined in `profile`.
        std::string data = profile + "#1000=IFCEXTRUDEDAREASOLID(#4,$,$," + depth + ");";
        std::string items = "#1000";
        if (mirrored) {
          data += kMirroredItem;
          items = "#1005";
        }
        auto m = mesh(product("IFCSLAB", items, data));
        ASSERT_TRUE(m.has_value()) << label;
        expect_well_formed(*m, label);
        testing::expect_closed(*m, label, 1e-6);
        // The depth is 3 in size for both signs, and the mirror scales by 1 or -1, so one expected
        // volume serves all runs. The tolerance grows with the area, to about 0.036 here.
        EXPECT_NEAR(volume(*m), std::abs(area2) / 2 * 3, 1e-6 * std::abs(area2)) << label;
      }
    }
  }
}

// A round profile tapering to a smaller one keeps its taper however the
// two radii split their circles: both ends are read at one density.
TEST(Extrusion, RoundTaperKeepsItsTaperAtAnyRadius) {
  ArcTolerance millimetres(1.0);
  auto m = mesh(product("IFCCOLUMN", "#6",
                        "#4=IFCCIRCLEPROFILEDEF(.AREA.,$,$,500.);#5=IFCCIRCLEPROFILEDEF(.AREA.,$,$,200.);"
                        "#6=IFCEXTRUDEDAREASOLIDTAPERED(#4,$,$,3000.,#5);"));
  ASSERT_TRUE(m.has_value());
  expect_well_formed(*m, "round taper");
  testing::expect_closed(*m, "round taper", 1e-6);
  // The frustum of radii 500 and 200: pi h (R^2 + R r + r^2) / 3, less the
  // chords' share.
  double frustum = M_PI * 3000 * (500.0 * 500 + 500.0 * 200 + 200.0 * 200) / 3;
  // The polygons lie inside their circles, so the mesh holds slightly less than the true frustum
  // of about 1.225e9. One percent leaves room for that, yet a cylinder of radius 500, at about
  // 2.356e9, would fail.
  EXPECT_NEAR(volume(*m), frustum, 0.01 * frustum);
  double top = 0;
  // Selects the ring at z = 3000 and takes its largest x. The result is 200 only if the top really
  // shrank and one of its vertices lies on the circle's x axis; a lost taper would give 500.
  for (size_t i = 0; i < m->positions.size(); i += 3)
    if (m->positions[i + 2] > 2999) top = std::max(top, m->positions[i]);
  EXPECT_NEAR(top, 200, 1e-6) << "the top keeps the smaller radius";
}

TEST(Extrusion, ClockwiseOutlineGetsOutwardWalls) {
  // The points go up the side x = 0, across the top and down again, which is clockwise. The first
  // outline edge is therefore the one along x = 0, which the wall check below relies on.
  auto m = mesh(product(
      "IFCSLAB", "#6",
      "#10=IFCCARTESIANPOINT((0.,0.));#11=IFCCARTESIANPOINT((0.,1.));#12=IFCCARTESIANPOINT((1.,1.));"
      "#13=IFCCARTESIANPOINT((1.,0.));#14=IFCPOLYLINE((#10,#11,#12,#13));"
      "#4=IFCARBITRARYCLOSEDPROFILEDEF(.AREA.,$,#14);#6=IFCEXTRUDEDAREASOLID(#4,$,$,1.);"));
  ASSERT_TRUE(m.has_value());
  // Asserted, not expected, because the lines below read normals at fixed offsets: vertices 0 to 3
  // are the bottom cap, 4 to 7 the top cap, and 8 starts the first wall.
  ASSERT_EQ(m->vertex_count(), 24u);
  // Caps first: bottom down, top up; then the walls, away from the inside.
  EXPECT_EQ(m->normals[2], -1.0f);
  // Offset 3 * 4 + 2 is the z component of vertex 4's normal.
  EXPECT_EQ(m->normals[3 * 4 + 2], 1.0f);
  Vec3 first_wall{m->normals[3 * 8], m->normals[3 * 8 + 1], m->normals[3 * 8 + 2]};
  EXPECT_EQ(first_wall.x, -1.0f) << "the wall along x = 0 faces -x, out of the square";
  EXPECT_NEAR(volume(*m), 1.0, 1e-12);
}

// A 10 x 10 square with a 2 x 2 void, extruded `depth`, scaled by `s`; both
// polylines repeat their first point when `closed`, as authoring tools write
// them.
std::string square_with_void(double s, double depth, bool closed = false) {
  // `s` scales the points only, while `depth` is written as given. With s = 1e-7 and depth 1 the
  // solid is 1e-6 wide but still 1 high.
  auto pt = [&](int id, double x, double y) {
    return ref(id) + "=IFCCARTESIANPOINT((" + real(x * s) + "," + real(y * s) + "));";
  };
  // Both loops are written counter-clockwise, so the void is not given the opposite direction that
  // a hole's walls need; the mesher has to work that out by itself.
  return pt(10, 0, 0) + pt(11, 10, 0) + pt(12, 10, 10) + pt(13, 0, 10) + pt(14, 4, 4) +
         pt(15, 6, 4) + pt(16, 6, 6) + pt(17, 4, 6) + "#18=IFCPOLYLINE((#10,#11,#12,#13" +
         (closed ? ",#10" : "") +
         "));#19=IFCPOLYLINE((#14,#15,#16,#17" + (closed ? ",#14" : "") +
         "));"
         "#4=IFCARBITRARYPROFILEDEFWITHVOIDS(.AREA.,$,#18,(#19));"
         "#6=IFCEXTRUDEDAREASOLID(#4,$,$," +
         real(depth) + ");";
}

TEST(Extrusion, ProfileWithAVoid) {
  auto m = mesh(product("IFCSLAB", "#6", square_with_void(1, 2)));
  ASSERT_TRUE(m.has_value());
  // Two caps of the 10-point bridged polygon, then 4 outer and 4 hole walls.
  EXPECT_EQ(m->vertex_count(), 10u + 10 + 16 + 16);
  // A polygon of 10 points splits into 10 - 2 = 8 triangles for each cap. The outer walls and the
  // hole walls give 4 x 2 = 8 each, so 32 triangles in all.
  EXPECT_EQ(m->index_count(), 3u * (8 + 8 + 8 + 8));
  expect_well_formed(*m, "void");
  // The square's 100 less the void's 4 leaves 96, times the depth of 2.
  EXPECT_NEAR(volume(*m), 96.0 * 2, 1e-9);

  // Closing points repeated by the file change nothing: the caps are cut
  // exactly as for the open writing.
  auto closed = mesh(product("IFCSLAB", "#6", square_with_void(1, 2, true)));
  ASSERT_TRUE(closed.has_value());
  // Compared exactly: the repeated points must be dropped before the caps are cut, or the vertices
  // or their order would differ.
  EXPECT_EQ(closed->positions, m->positions);
  EXPECT_EQ(closed->indices, m->indices);
}

TEST(Extrusion, VoidThatCannotBeTriangulatedKeepsItsWalls) {
  // So small that the strict clipper finds no ear: the caps go, the walls stay.
  auto m = mesh(product("IFCSLAB", "#6", square_with_void(1e-7, 1)));
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->vertex_count(), 16u + 16);
  EXPECT_EQ(m->index_count(), 3u * 16);
  // Walks the z components alone. All of them being 0 shows that the remaining faces are upright
  // walls and that no cap was left behind.
  for (size_t i = 2; i < m->normals.size(); i += 3) EXPECT_EQ(m->normals[i], 0.0f);
}

TEST(RepresentationChoice, BodyWinsAndOthersAreTheFallback) {
  // The two boxes differ in width, so the measured box tells which representation was drawn: #6
  // reaches 1 from the centre and #7 reaches 4. #9 is a bare curve that yields no triangles, and
  // it borrows its first point #1 from kOrigin.
  const std::string items =
      "#4=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,2.,2.);#5=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,8.,8.);"
      "#6=IFCEXTRUDEDAREASOLID(#4,$,$,1.);#7=IFCEXTRUDEDAREASOLID(#5,$,$,1.);"
      "#8=IFCCARTESIANPOINT((5.,0.));#9=IFCPOLYLINE((#1,#8));";
  struct Case {
    const char* name;
    const char* shape;  // defines #99
    double half_width;  // 0: no mesh
  } cases[] = {
      {"Axis first, Body second",
       "#90=IFCSHAPEREPRESENTATION($,'Axis','Curve2D',(#7));"
       "#91=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#6));"
       "#99=IFCPRODUCTDEFINITIONSHAPE($,$,(#90,#91));",
       1},
      {"identifier in capitals", "#91=IFCSHAPEREPRESENTATION($,'BODY','SweptSolid',(#6));"
       "#90=IFCSHAPEREPRESENTATION($,'Box','BoundingBox',(#7));"
       "#99=IFCPRODUCTDEFINITIONSHAPE($,$,(#90,#91));",
       1},
      {"identifier in lower case", "#91=IFCSHAPEREPRESENTATION($,'body','SweptSolid',(#6));"
       "#90=IFCSHAPEREPRESENTATION($,'Box','BoundingBox',(#7));"
       "#99=IFCPRODUCTDEFINITIONSHAPE($,$,(#91,#90));",
       1},
      {"no Body: every representation", "#90=IFCSHAPEREPRESENTATION($,$,$,(#7));"
       "#91=IFCSHAPEREPRESENTATION($,'Axis','Curve2D',(#9));"
       "#99=IFCPRODUCTDEFINITIONSHAPE($,$,(#91,#90));",
       4},
      {"only a FootPrint curve", "#91=IFCSHAPEREPRESENTATION($,'FootPrint','Curve2D',(#9));"
       "#99=IFCPRODUCTDEFINITIONSHAPE($,$,(#91));",
       0},
      {"a shape representation referenced directly",
       "#99=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#6));", 1},
      {"representations of other types are skipped",
       "#90=IFCTOPOLOGYREPRESENTATION($,'Body',$,(#7));"
       "#91=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#6));"
       "#99=IFCPRODUCTDEFINITIONSHAPE($,$,(#90,#91));",
       1},
      {"no representation readable", "#90=IFCSTYLEDITEM($,$,$);"
       "#99=IFCPRODUCTDEFINITIONSHAPE($,$,(#90,$));",
       0},
      {"Body without items", "#91=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',$);"
       "#99=IFCPRODUCTDEFINITIONSHAPE($,$,(#91));",
       0},
  };
  for (const auto& c : cases) {
    // Written out instead of calling product(), because each case defines its own #99.
    auto m = mesh(kOrigin + items + c.shape + "#100=IFCWALL('g',$,$,$,$,#3,#99,$);");
    ASSERT_EQ(m.has_value(), c.half_width != 0) << c.name;
    // Both boxes have depth 1, so only the x and y bounds depend on the choice. If both were drawn
    // the wider one would decide the box, which is why the Body rows expect 1.
    if (m) expect_box(*m, {-c.half_width, -c.half_width, 0}, {c.half_width, c.half_width, 1}, c.name);
  }
}

TEST(MeshProduct, ProductsWithoutAMesh) {
  // #99 is a shape that can be drawn, so the cases with a bad placement come back empty because of
  // the placement alone. The last case brings its own shape #62, whose boolean names a first
  // operand #77 that nothing defines.
  const std::string items =
      "#4=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,2.,2.);#6=IFCEXTRUDEDAREASOLID(#4,$,$,1.);"
      "#98=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#6));"
      "#99=IFCPRODUCTDEFINITIONSHAPE($,$,(#98));";
  struct Case {
    const char* name;
    const char* product;
  } cases[] = {
      {"no representation", "#100=IFCWALL('g',$,$,$,$,#3,$,$);"},
      {"representation missing", "#100=IFCWALL('g',$,$,$,$,#3,#77,$);"},
      {"too few parameters", "#100=IFCWALL('g',$,$,$,$,#3);"},
      {"placement cycle",
       "#50=IFCLOCALPLACEMENT(#51,$);#51=IFCLOCALPLACEMENT(#50,$);"
       "#100=IFCWALL('g',$,$,$,$,#50,#99,$);"},
      {"degenerate placement",
       "#50=IFCDIRECTION((0.,0.,0.));#51=IFCAXIS2PLACEMENT3D($,#50,$);#52=IFCLOCALPLACEMENT($,#51);"
       "#100=IFCWALL('g',$,$,$,$,#52,#99,$);"},
      {"only unsupported items",
       "#60=IFCBOOLEANRESULT(.DIFFERENCE.,#77,#6);#61=IFCSHAPEREPRESENTATION($,'Body','CSG',(#60));"
       "#62=IFCPRODUCTDEFINITIONSHAPE($,$,(#61));#100=IFCWALL('g',$,$,$,$,#3,#62,$);"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(mesh(kOrigin + items + c.product).has_value()) << c.name;
  }
  // The counterpart to the cases above: the same shape with its placement omitted does give a
  // mesh, so an absent placement is accepted where a broken one is not.
  EXPECT_TRUE(mesh(kOrigin + items + "#100=IFCWALL('g',$,$,$,$,$,#99,$);").has_value())
      << "no placement: at the origin";
  // An id that does not exist in the model gives no mesh either.
  auto model = parse_data(kOrigin);
  PlacementCache cache;
  EXPECT_FALSE(mesh_product(model, 12345, 1.0, OpeningMap{}, cache).has_value());
}

TEST(MeshProduct, ScaleConvertsPositionsOnly) {
  auto m = mesh(product("IFCWALL", "#6",
                        "#4=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,3.,1.);"
                        "#6=IFCEXTRUDEDAREASOLID(#4,$,$,1.);"),
                1000.0);
  ASSERT_TRUE(m.has_value());
  // A 3 x 1 profile reaches 1.5 and 0.5 from its centre, and the factor of 1000 turns that into
  // 1500 and 500. The depth of 1 becomes 1000.
  expect_box(*m, {-1500, -500, 0}, {1500, 500, 1000}, "metres");
  // Exact comparison works because a box along the axes has no other components. A normal that had
  // been scaled with the positions would show up as 1000.
  for (float n : m->normals) EXPECT_TRUE(n == 0.0f || n == 1.0f || n == -1.0f);
}

TEST(MeshProduct, SameMeshWhateverTheCacheHolds) {
  // #100 sits on #24, whose parent #23 places #101, so the two products share part of their
  // placement chain. The tilted axis and uneven numbers make the products of the transforms
  // inexact, so multiplying them in another order could change the last bits.
  std::string data = kOrigin +
                     "#20=IFCCARTESIANPOINT((1.1,2.2,3.3));#21=IFCDIRECTION((0.3,0.4,0.5));"
                     "#22=IFCAXIS2PLACEMENT3D(#20,#21,$);#23=IFCLOCALPLACEMENT(#3,#22);"
                     "#24=IFCLOCALPLACEMENT(#23,#22);"
                     "#4=IFCCIRCLEPROFILEDEF(.AREA.,$,$,0.7);#6=IFCEXTRUDEDAREASOLID(#4,#22,#21,2.9);"
                     "#98=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#6));"
                     "#99=IFCPRODUCTDEFINITIONSHAPE($,$,(#98));"
                     "#100=IFCCOLUMN('g',$,$,$,$,#24,#99,$,$);#101=IFCCOLUMN('g',$,$,$,$,#23,#99,$,$);";
  auto model = parse_data(data);
  PlacementCache cold;
  auto first = mesh_product(model, 100, 304.8, OpeningMap{}, cold);
  PlacementCache warm;
  // Meshing #101 first takes this cache through #23. `second` then starts from a cache used for
  // the parent only, and `third` from one that has already served #100 itself.
  ASSERT_TRUE(mesh_product(model, 101, 304.8, OpeningMap{}, warm).has_value());
  auto second = mesh_product(model, 100, 304.8, OpeningMap{}, warm);
  auto third = mesh_product(model, 100, 304.8, OpeningMap{}, warm);
  ASSERT_TRUE(first && second && third);
  // Equality without a tolerance means that a product's mesh does not depend on which products
  // were meshed before it.
  EXPECT_EQ(first->positions, second->positions);  // exact doubles
  EXPECT_EQ(first->normals, second->normals);
  EXPECT_EQ(first->indices, second->indices);
  EXPECT_EQ(first->positions, third->positions);
}

// A reinforcing bar or another element along a three-point polyline, with a
// repeated point that must be merged.
std::string bar(const std::string& type) {
  // The path runs 1000 along x and then 500 up z, a centre line of 1500. #11 lies 1e-10 from #10;
  // if it were kept, it would add a third leg and change the counts that the test expects.
  return product(type, "#6",
                 "#10=IFCCARTESIANPOINT((0.,0.,0.));#11=IFCCARTESIANPOINT((0.,0.,1e-10));"
                 "#12=IFCCARTESIANPOINT((1000.,0.,0.));#13=IFCCARTESIANPOINT((1000.,0.,500.));"
                 "#14=IFCPOLYLINE((#10,#11,#12,#13));#6=IFCSWEPTDISKSOLID(#14,8.,$,$,$);");
}

TEST(SweptDisk, EveryProductDrawsItsBars) {
  for (const char* type : {"IFCREINFORCINGBAR", "IFCCOLUMN"}) {
    auto m = mesh(bar(type));
    ASSERT_TRUE(m.has_value()) << type;
    // Two caps and two legs of 32 quads, mitred at the joint.
    EXPECT_EQ(m->vertex_count(), 32u + 32 + 2 * 128) << type;
    // A cap of 32 points gives 30 triangles and each leg has 32 quads, or 64 triangles. That makes
    // 188 triangles, and the merged point adds none.
    EXPECT_EQ(m->index_count(), 3u * (30 + 30 + 2 * 64)) << type;
    expect_well_formed(*m, type);
    Box b = box(*m);
    EXPECT_NEAR(b.min.x, 0, 1e-9);
    // The vertical leg is centred on x = 1000, and the radius of 8 adds to that. The start is a
    // flat cap, which is why the minimum stays at 0 and not at -8.
    EXPECT_NEAR(b.max.x, 1008, 1e-9);  // the vertical leg
    EXPECT_NEAR(b.min.z, -8, 1e-9);
    EXPECT_NEAR(b.max.z, 500, 1e-9);
    EXPECT_NEAR(b.max.y, 8, 1e-9);
    // 32 triangles of r^2 sin(2 pi / 32) / 2 give about 199.77, a little under the circle's
    // 201.06.
    double section = 16 * 8.0 * 8 * std::sin(2 * M_PI / 32);  // the 32-gon's area
    // The mitre takes from the inside of the bend what it adds on the outside, so the volume is
    // exactly the section times the length of the centre line.
    EXPECT_NEAR(volume(*m), section * 1500, 1e-6);
  }
}

TEST(SweptDisk, BadInputDrawsNothing) {
  const char* cases[] = {
      "#6=IFCSWEPTDISKSOLID(#14,0.,$,$,$);",
      "#6=IFCSWEPTDISKSOLID(#14,-2.,$,$,$);",
      "#6=IFCSWEPTDISKSOLID(#14,$,$,$,$);",
      "#6=IFCSWEPTDISKSOLID(#15,2.,$,$,$);",  // a directrix that cannot be read
      "#6=IFCSWEPTDISKSOLID(#16,2.,$,$,$);",  // one usable point
  };
  for (const char* c : cases) {
    // In #16 the middle reference #99 is the product's shape definition, which product() adds, and
    // not a point. What remains is #10 twice, and one distinct point gives no direction to sweep
    // along.
    std::string data = std::string(
                           "#10=IFCCARTESIANPOINT((0.,0.,0.));#11=IFCCARTESIANPOINT((5.,0.,0.));"
                           "#14=IFCPOLYLINE((#10,#11));#15=IFCTRIMMEDCURVE($,$,$,.T.,.CARTESIAN.);"
                           "#16=IFCPOLYLINE((#10,#99,#10));") +
                       c;
    EXPECT_FALSE(mesh(product("IFCREINFORCINGBAR", "#6", data)).has_value()) << c;
  }
}

// A product whose body is one mapped item of a 2 x 2 x 1 box, through the
// given target operator #15 (using the point #16 = (100, 0, 0)).
std::string mapped(const std::string& target) {
  // The map's origin #18 lifts the box to z 10 to 11 before the operator applies, so the
  // operator's scale also multiplies the lift. `target` must define #15 and can use #19 for an
  // axis.
  return product("IFCFURNISHINGELEMENT", "#17",
                 "#10=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,2.,2.);#11=IFCEXTRUDEDAREASOLID(#10,$,$,1.);"
                 "#12=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#11));"
                 "#13=IFCCARTESIANPOINT((0.,0.,10.));#18=IFCAXIS2PLACEMENT3D(#13,$,$);"
                 "#14=IFCREPRESENTATIONMAP(#18,#12);#16=IFCCARTESIANPOINT((100.,0.,0.));" +
                     target + "#17=IFCMAPPEDITEM(#14,#15);");
}

TEST(MappedItem, TargetOperators) {
  // volume: the 2 x 2 x 1 box's 4 times the operator's scales, positive when
  // every face still points outwards.
  struct Case {
    const char* name;
    const char* target;
    bool drawn;
    Vec3 lo{}, hi{};
    double volume = 0;
  } cases[] = {
      {"uniform, moved", "#15=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#16,$,$);", true,
       {99, -1, 10}, {101, 1, 11}, 4},
      {"uniform, scale 3", "#15=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#16,3.,$);", true,
       {97, -3, 30}, {103, 3, 33}, 108},
      {"non-uniform: Scale, Scale2, Scale3 on X, Y, Z",
       "#15=IFCCARTESIANTRANSFORMATIONOPERATOR3DNONUNIFORM($,$,#16,2.,$,5.,7.);", true,
       {98, -5, 70}, {102, 5, 77}, 280},
      {"non-uniform: omitted Scale2 and Scale3 are Scale",
       "#15=IFCCARTESIANTRANSFORMATIONOPERATOR3DNONUNIFORM($,$,#16,2.,$,$,$);", true,
       {98, -2, 20}, {102, 2, 22}, 32},
      {"non-uniform: omitted Scale is 1",
       "#15=IFCCARTESIANTRANSFORMATIONOPERATOR3DNONUNIFORM($,$,#16,$,$,3.,$);", true,
       {99, -3, 10}, {101, 3, 11}, 12},
      {"non-uniform turned a quarter about z: Scale2 goes along world -x",
       "#19=IFCDIRECTION((0.,1.,0.));"
       "#15=IFCCARTESIANTRANSFORMATIONOPERATOR3DNONUNIFORM(#19,$,#16,1.,$,4.,1.);", true,
       {96, -1, 10}, {104, 1, 11}, 16},
      {"mirrored by a negative Scale3",
       "#15=IFCCARTESIANTRANSFORMATIONOPERATOR3DNONUNIFORM($,$,#16,1.,$,1.,-1.);", true,
       {99, -1, -11}, {101, 1, -10}, 4},
      {"mirrored by a negative uniform scale",
       "#15=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#16,-2.,$);", true,
       {98, -2, -22}, {102, 2, -20}, 32},
      {"axes turned a quarter about z",
       "#19=IFCDIRECTION((0.,1.,0.));#15=IFCCARTESIANTRANSFORMATIONOPERATOR3D(#19,$,#16,$,$);", true,
       {99, -1, 10}, {101, 1, 11}, 4},
      {"axis3 down", "#19=IFCDIRECTION((0.,0.,-1.));"
       "#15=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#16,$,#19);",
       true, {99, -1, -11}, {101, 1, -10}, 4},
      {"2D operator", "#15=IFCCARTESIANTRANSFORMATIONOPERATOR2D($,$,#16,$);", false},
      {"axes parallel", "#19=IFCDIRECTION((0.,0.,1.));"
       "#15=IFCCARTESIANTRANSFORMATIONOPERATOR3D(#19,$,#16,$,$);",
       false},
      {"unreadable axis", "#19=IFCDIRECTION(());"
       "#15=IFCCARTESIANTRANSFORMATIONOPERATOR3D(#19,$,#16,$,$);",
       false},
  };
  for (const auto& c : cases) {
    // Tracing "uniform, scale 3": x from -1 to 1 becomes -3 to 3 and moves by 100 to 97 to 103, z
    // from 10 to 11 becomes 30 to 33, and the volume is 4 x 27 = 108. In the quarter turn the
    // local y axis points along world -x, so a Scale2 of 4 widens x to 96 to 104.
    auto m = mesh(mapped(c.target));
    ASSERT_EQ(m.has_value(), c.drawn) << c.name;
    // The assertion above has passed, so an empty mesh here is one that the row expects.
    if (!m) continue;
    expect_well_formed(*m, c.name);
    expect_box(*m, c.lo, c.hi, c.name);
    EXPECT_NEAR(volume(*m), c.volume, 1e-9) << c.name;
  }
}

TEST(MappedItem, BrokenSourcesDrawNothing) {
  const char* cases[] = {
      "#14=IFCREPRESENTATIONMAP(#18);",
      "#14=IFCREPRESENTATIONMAP($,#12);",
      "#14=IFCREPRESENTATIONMAP(#10,#12);",   // origin is not a 3D placement
      "#14=IFCREPRESENTATIONMAP(#18,#10);",   // not a shape representation
  };
  for (const char* c : cases) {
    // Apart from #14, which the case supplies, the chain from the box to the product is complete:
    // #18 with everything omitted stands for the origin, and #15 for an operator that changes
    // nothing.
    std::string data = kOrigin +
                       "#10=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,2.,2.);"
                       "#11=IFCEXTRUDEDAREASOLID(#10,$,$,1.);"
                       "#12=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#11));"
                       "#18=IFCAXIS2PLACEMENT3D($,$,$);" +
                       c +
                       "#15=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,$,$,$);"
                       "#17=IFCMAPPEDITEM(#14,#15);"
                       "#98=IFCSHAPEREPRESENTATION($,'Body','MappedRepresentation',(#17));"
                       "#99=IFCPRODUCTDEFINITIONSHAPE($,$,(#98));"
                       "#100=IFCFURNISHINGELEMENT('g',$,$,$,$,#3,#99,$);";
    EXPECT_FALSE(mesh(data).has_value()) << c;
  }
}

// `levels` mapped items nested inside each other around one box, each
// lifting it by 1.
std::string nested_mapping(int levels) {
  // `levels` must be at least 1: with 0 the product would refer to #998, which nothing defines.
  std::string s =
      "#10=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,2.,2.);#11=IFCEXTRUDEDAREASOLID(#10,$,$,1.);"
      "#12=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#11));"
      "#13=IFCAXIS2PLACEMENT3D($,$,$);#14=IFCCARTESIANPOINT((0.,0.,1.));"
      "#15=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#14,$,$);";
  std::string inner = "#12";
  for (int i = 0; i < levels; ++i) {
    // Each level takes three consecutive ids, starting with #1000, #1001 and #1002 for the first
    // and #1003 for the second, well above the ids used for the box.
    std::string map = ref(1000 + 3 * i);
    std::string item = ref(1001 + 3 * i);
    std::string rep = ref(1002 + 3 * i);
    s += map + "=IFCREPRESENTATIONMAP(#13," + inner + ");" + item + "=IFCMAPPEDITEM(" + map +
         ",#15);" + rep + "=IFCSHAPEREPRESENTATION($,'Body','MappedRepresentation',(" + item +
         "));";
    // The next level maps the representation just written, so the box ends up innermost.
    inner = rep;
  }
  // The product lists the outermost mapped item directly, so the number of mapped items passed on
  // the way to the box is exactly `levels`.
  return product("IFCBUILDINGELEMENTPROXY", ref(1001 + 3 * (levels - 1)), s);
}

TEST(MappedItem, NestingStopsAfterThirtyTwoLevels) {
  // Every level lifts the box by 1, so 32 of them put its base at z = 32. Checking the position
  // shows that each level was applied and none was skipped.
  auto m = mesh(nested_mapping(32));
  ASSERT_TRUE(m.has_value());
  expect_box(*m, {-1, -1, 32}, {1, 1, 33}, "32 levels");
  // One level more puts the only solid beyond the limit, so the whole product comes back empty.
  EXPECT_FALSE(mesh(nested_mapping(33)).has_value());
}

TEST(MappedItem, SelfReferenceEndsAtTheNestingLimit) {
  // A representation that maps itself, beside a box: the box is drawn once
  // per level, and the recursion ends.
  auto m = mesh(product("IFCBUILDINGELEMENTPROXY", "#17",
                        "#10=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,2.,2.);"
                        "#11=IFCEXTRUDEDAREASOLID(#10,$,$,1.);"
                        "#12=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#11,#17));"
                        "#13=IFCAXIS2PLACEMENT3D($,$,$);#14=IFCREPRESENTATIONMAP(#13,#12);"
                        "#15=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,$,$,$);"
                        "#17=IFCMAPPEDITEM(#14,#15);"));
  ASSERT_TRUE(m.has_value());
  // Each of the 32 levels draws the box #11 with its 24 vertices and then follows #17 back into
  // the same representation. The boxes drawn before the limit are kept.
  EXPECT_EQ(m->vertex_count(), 32u * 24);
}

// The estimates come from counting references, so the instances need not be drawable. Faces #90 to
// #94 are never defined, yet a shell that lists five of them counts 5 x 4 = 20. The point sets
// hold 7 points and count 7, although one face set uses three of them and the other has no faces.
TEST(VertexEstimate, Table) {
  auto model = parse_data(
      "#1=IFCCARTESIANPOINT((0.,0.));"
      "#2=IFCCIRCLEPROFILEDEF(.AREA.,$,$,1.);#3=IFCISHAPEPROFILEDEF(.AREA.,$,$,1.,1.,0.1,0.1,$,$,$);"
      "#4=IFCLSHAPEPROFILEDEF(.AREA.,$,$,1.,1.,0.1,$,$,$,$);#5=IFCPOLYLINE((#1,#1,#1,#1,#1));"
      "#6=IFCARBITRARYCLOSEDPROFILEDEF(.AREA.,$,#5);#7=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,1.,1.);"
      "#10=IFCEXTRUDEDAREASOLID(#2,$,$,1.);#11=IFCEXTRUDEDAREASOLID(#3,$,$,1.);"
      "#12=IFCEXTRUDEDAREASOLID(#4,$,$,1.);#13=IFCEXTRUDEDAREASOLID(#6,$,$,1.);"
      "#14=IFCEXTRUDEDAREASOLID(#7,$,$,1.);#15=IFCEXTRUDEDAREASOLID($,$,$,1.);"
      "#20=IFCCARTESIANPOINTLIST3D(((0.,0.,0.),(1.,0.,0.),(1.,1.,0.),(0.,1.,0.),(0.,0.,1.),"
      "(1.,0.,1.),(1.,1.,1.)));"
      "#21=IFCTRIANGULATEDFACESET(#20,$,$,((1,2,3)),$);#22=IFCPOLYGONALFACESET(#20,$,$,$);"
      "#23=IFCTRIANGULATEDFACESET($,$,$,$,$);"
      "#30=IFCCLOSEDSHELL((#90,#91,#92,#93,#94));#31=IFCFACETEDBREP(#30);"
      "#32=IFCMANIFOLDSOLIDBREP(#30);#33=IFCADVANCEDBREP(#30);#34=IFCFACETEDBREP($);"
      "#35=IFCOPENSHELL((#90,#91,#92));#36=IFCCONNECTEDFACESET($);"
      "#37=IFCSHELLBASEDSURFACEMODEL((#30,#35,$));#38=IFCFACEBASEDSURFACEMODEL((#36));"
      "#39=IFCSHELLBASEDSURFACEMODEL($);#40=IFCMANIFOLIDSOLIDBREP(#30);"
      "#50=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#10,#14));"
      "#51=IFCREPRESENTATIONMAP($,#50);#52=IFCMAPPEDITEM(#51,$);"
      "#53=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',$);#54=IFCREPRESENTATIONMAP($,#53);"
      "#55=IFCMAPPEDITEM(#54,$);#56=IFCMAPPEDITEM(#7,$);"
      "#60=IFCSWEPTDISKSOLID(#5,1.,$,$,$);#61=IFCBOOLEANRESULT(.UNION.,#10,#14);");
  struct Case {
    uint64_t id;
    // Nesting depth at which the estimate starts. At 8 the two items of #52 lie past the limit and
    // count 24 each, which gives 48; at 9 even the circle extrusion #10 gets 24 in place of 192.
    int depth;
    uint64_t expected;
  } cases[] = {
      {10, 0, 192},  // circle
      {11, 0, 72},   // I shape
      {12, 0, 36},   // L shape
      {13, 0, 30},   // polyline of 5 points
      {14, 0, 24},   // rectangle
      {15, 0, 24},   // swept area not a reference
      {21, 0, 7},    // face sets count their points
      {22, 0, 7},
      {23, 0, 24},
      {31, 0, 20},   // 4 per face of the outer shell
      {32, 0, 20},
      {33, 0, 20},
      {34, 0, 24},
      {35, 0, 12},
      {36, 0, 0},
      {37, 0, 32},   // 20 + 12
      {38, 0, 24},   // a sum of 0
      {39, 0, 24},
      {40, 0, 24},   // the misspelt brep is drawn but not estimated
      {52, 0, 216},  // 192 + 24
      {52, 8, 48},   // its items lie beyond the depth limit
      {55, 0, 24},
      {56, 0, 24},
      {60, 0, 24},
      {61, 0, 216},  // a boolean: its first operand plus its second
      {10, 9, 24},
      {999, 0, 24},
  };
  for (const auto& c : cases) {
    // Expected, not asserted, so one wrong row does not hide the rest.
    EXPECT_EQ(vertex_estimate(model, c.id, c.depth), c.expected) << "#" << c.id << " depth " << c.depth;
  }
}

}  // namespace
}  // namespace quarnix::geometry
