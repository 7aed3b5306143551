/*
 * Checks how boundary representations and indexed face sets become triangles. Small builders write
 * points, loops, bounds and faces as IFC text, product() wraps them as the body of #100, and
 * mesh() parses and meshes that product. Tests of faces made from loops come first, then those of
 * face sets that index a point list. Input that yields no triangle gives no mesh, while a bad part
 * beside good ones is left out and the rest is drawn.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geometry/mesher.h"
#include "ifc_text.h"
#include "mesh_checks.h"

namespace quarnix::geometry {
namespace {

using testing::normal;
using testing::parse_data;
using testing::position;
using testing::ref;
using testing::volume;

// A product #100 placed at (100, 0, 0) whose Body holds `items`.
std::string product(const std::string& items, const std::string& data) {
  // The shift of 100 along x is there to show up in results: a local x of 0 must come out as 100.
  // Face, loop and point ids in `data` have to avoid #1 to #3 and #98 to #100.
  return "#1=IFCCARTESIANPOINT((100.,0.,0.));#2=IFCAXIS2PLACEMENT3D(#1,$,$);"
         "#3=IFCLOCALPLACEMENT($,#2);" +
         data + "#98=IFCSHAPEREPRESENTATION($,'Body','Brep',(" + items + "));" +
         "#99=IFCPRODUCTDEFINITIONSHAPE($,$,(#98));#100=IFCFURNISHINGELEMENT('g',$,$,$,$,#3,#99,$);";
}

std::optional<ProductMesh> mesh(const std::string& data) {
  auto model = parse_data(data);
  PlacementCache cache;
  return mesh_product(model, 100, 1.0, OpeningMap{}, cache);
}

// Points #1001.. of the unit cube's corners, and a face per entry of
// `faces` (corner numbers 0-7, bit 0 = x, bit 1 = y, bit 2 = z).
std::string cube_points() {
  std::string s;
  // Corner 5 is binary 101, so it becomes #1006 at (1, 0, 1).
  for (int c = 0; c < 8; ++c) {
    s += ref(1001 + c) + "=IFCCARTESIANPOINT((" + (c & 1 ? "1." : "0.") + "," + (c & 2 ? "1." : "0.") +
         "," + (c & 4 ? "1." : "0.") + "));";
  }
  return s;
}

// One face #id over the given corners with an outer bound.
std::string face(int id, std::vector<int> corners, const char* bound = "IFCFACEOUTERBOUND",
                 const char* orientation = ".T.") {
  // A face uses three ids: `id` for itself, id + 1 for its loop and id + 2 for its bound. Faces in
  // one model therefore need ids at least three apart.
  std::string loop = ref(id + 1) + "=IFCPOLYLOOP((";
  for (size_t i = 0; i < corners.size(); ++i) {
    if (i) loop += ",";
    loop += ref(1001 + corners[i]);
  }
  loop += "));";
  return loop + ref(id + 2) + "=" + bound + "(" + ref(id + 1) + "," + orientation + ");" + ref(id) +
         "=IFCFACE((" + ref(id + 2) + "));";
}

// The six outward faces of the unit cube, #2000, #2010, ... #2050.
std::string cube_faces() {
  // The corners run counter-clockwise seen from outside. The bottom, {0, 2, 3, 1}, looks clockwise
  // from above and so faces down. The volume test needs this, because faces are drawn with the
  // direction in which they are written.
  return face(2000, {0, 2, 3, 1}) + face(2010, {4, 5, 7, 6}) + face(2020, {0, 1, 5, 4}) +
         face(2030, {2, 6, 7, 3}) + face(2040, {0, 4, 6, 2}) + face(2050, {1, 3, 7, 5});
}
const char* kCubeShell = "#2100=IFCCLOSEDSHELL((#2000,#2010,#2020,#2030,#2040,#2050));";

TEST(Brep, FacetedBoxAndItsWrappers) {
  struct Case {
    const char* name;
    const char* item;
    const char* data;
  } cases[] = {
      {"faceted brep", "#2200", "#2200=IFCFACETEDBREP(#2100);"},
      {"manifold solid brep", "#2200", "#2200=IFCMANIFOLDSOLIDBREP(#2100);"},
      {"the misspelt manifold solid brep", "#2200", "#2200=IFCMANIFOLIDSOLIDBREP(#2100);"},
      {"closed shell on its own", "#2100", ""},
      {"shell-based surface model", "#2200", "#2200=IFCSHELLBASEDSURFACEMODEL((#2100));"},
      {"face-based surface model", "#2200",
       "#2201=IFCCONNECTEDFACESET((#2000,#2010,#2020,#2030,#2040,#2050));"
       "#2200=IFCFACEBASEDSURFACEMODEL((#2201));"},
      {"advanced brep over plain faces", "#2200", "#2200=IFCADVANCEDBREP(#2100);"},
  };
  for (const auto& c : cases) {
    auto m = mesh(product(c.item, cube_points() + cube_faces() + kCubeShell + c.data));
    ASSERT_TRUE(m.has_value()) << c.name;
    // Faces do not share vertices, since each needs its own flat normal: 6 x 4 = 24 vertices, and
    // 6 x 2 triangles = 36 indices.
    EXPECT_EQ(m->vertex_count(), 24u) << c.name;
    EXPECT_EQ(m->index_count(), 36u) << c.name;
    EXPECT_NEAR(volume(*m), 1.0, 1e-9) << c.name;
    EXPECT_EQ(position(*m, 0).x, 100.0) << c.name << ": placed by the product";
  }
  // A brep without a shell gives no product mesh, even though all the faces are present in the
  // data.
  EXPECT_FALSE(mesh(product("#2200", cube_points() + cube_faces() + kCubeShell +
                                         "#2200=IFCFACETEDBREP($);"))
                   .has_value());
}

// Direction comes from the loop order together with the bound's flag, and is not corrected.
// Repeated points are dropped before drawing: the closing point and the one 1e-10 away both turn
// five listed points into four vertices. A loop with an unresolved point is left out whole, not
// closed over the gap.
TEST(Brep, FacesAreDrawnAsWritten) {
  struct Case {
    const char* name;
    std::string data;  // defines the face #2000
    size_t vertices;   // 0: nothing drawn
    float normal_z;
  } cases[] = {
      {"counter-clockwise seen from above", face(2000, {0, 1, 3, 2}), 4, 1},
      {"inward face stays inward", face(2000, {0, 2, 3, 1}), 4, -1},
      {"orientation .F. flips", face(2000, {0, 1, 3, 2}, "IFCFACEOUTERBOUND", ".F."), 4, -1},
      {"a plain bound alone is the outer", face(2000, {0, 1, 3, 2}, "IFCFACEBOUND"), 4, 1},
      {"closing point repeated", face(2000, {0, 1, 3, 2, 0}), 4, 1},
      {"collinear points",
       "#3001=IFCCARTESIANPOINT((2.,0.,0.));#2001=IFCPOLYLOOP((#1001,#1002,#3001));"
       "#2002=IFCFACEOUTERBOUND(#2001,.T.);#2000=IFCFACE((#2002));",
       0, 0},
      {"two points", face(2000, {0, 1}), 0, 0},
      {"a missing point skips the bound",
       "#2001=IFCPOLYLOOP((#1001,#1002,#9999,#1003));#2002=IFCFACEOUTERBOUND(#2001,.T.);"
       "#2000=IFCFACE((#2002));",
       0, 0},
      {"a bound without a loop", "#2002=IFCFACEOUTERBOUND($,.T.);#2000=IFCFACE((#2002));", 0, 0},
      {"a curved face is not drawn",
       "#2001=IFCPOLYLOOP((#1001,#1002,#1004,#1003));#2002=IFCFACEOUTERBOUND(#2001,.T.);"
       "#2000=IFCFACESURFACE((#2002),$,.T.);",
       0, 0},
      {"near-duplicate points merge",
       "#3001=IFCCARTESIANPOINT((1.0000000001,0.,0.));"
       "#2001=IFCPOLYLOOP((#1001,#1002,#3001,#1004,#1003));#2002=IFCFACEOUTERBOUND(#2001,.T.);"
       "#2000=IFCFACE((#2002));",
       4, 1},
  };
  for (const auto& c : cases) {
    auto m = mesh(product("#2100", cube_points() + c.data + "#2100=IFCOPENSHELL((#2000));"));
    // With the single face undrawn, the whole product has no mesh, so zero expected vertices means
    // no value.
    ASSERT_EQ(m.has_value(), c.vertices != 0) << c.name;
    if (!m) continue;
    EXPECT_EQ(m->vertex_count(), c.vertices) << c.name;
    EXPECT_EQ(normal(*m, 0).z, c.normal_z) << c.name;
  }
}

// A 10 x 10 face at z = 0 with a 2 x 2 hole, as points #3001.. and loops.
std::string face_with_hole(double hole_x, const char* hole_bound = "IFCFACEBOUND",
                           const char* outer_bound = "IFCFACEOUTERBOUND") {
  auto pt = [](int id, double x, double y) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "=IFCCARTESIANPOINT((%.1f,%.1f,0.));", x, y);
    return ref(id) + buf;
  };
  // The outer loop runs counter-clockwise and the hole clockwise. The face lists the hole's bound
  // #3013 before the outer one #3012, so a mesher that took the first bound as the outer would
  // fail the plain hole case.
  return pt(3001, 0, 0) + pt(3002, 10, 0) + pt(3003, 10, 10) + pt(3004, 0, 10) +
         pt(3005, hole_x, 4) + pt(3006, hole_x + 2, 4) + pt(3007, hole_x + 2, 6) +
         pt(3008, hole_x, 6) +
         "#3010=IFCPOLYLOOP((#3001,#3002,#3003,#3004));"
         "#3011=IFCPOLYLOOP((#3005,#3008,#3007,#3006));" +
         "#3012=" + outer_bound + "(#3010,.T.);#3013=" + hole_bound + "(#3011,.T.);" +
         "#2000=IFCFACE((#3013,#3012));#2100=IFCOPENSHELL((#2000));";
}

// The cut face has 10 vertices: 4 outer, 4 of the hole and 2 repeated where a cut joins the two
// rings. An outline of 10 points gives 10 - 2 = 8 triangles, or 24 indices. When the hole becomes
// the outer instead, its clockwise loop explains the normal of -1.
TEST(Brep, FacesWithHoles) {
  struct Case {
    const char* name;
    std::string data;
    size_t vertices, indices;
    float normal_z = 1;
  } cases[] = {
      {"hole cut", face_with_hole(4), 10, 24},
      {"hole outside the outer: drawn whole", face_with_hole(40), 4, 6},
      {"without an outer bound the larger loop is the outer",
       face_with_hole(4, "IFCFACEBOUND", "IFCFACEBOUND"), 10, 24},
      // The hole's loop is listed first: as the first outer bound it becomes
      // the outer, and the real outer, too large for a hole, is dropped.
      {"the first of two outer bounds is the outer", face_with_hole(4, "IFCFACEOUTERBOUND"), 4, 6,
       -1},
  };
  for (const auto& c : cases) {
    auto m = mesh(product("#2100", c.data));
    ASSERT_TRUE(m.has_value()) << c.name;
    EXPECT_EQ(m->vertex_count(), c.vertices) << c.name;
    EXPECT_EQ(m->index_count(), c.indices) << c.name;
    for (size_t i = 0; i < m->vertex_count(); ++i) EXPECT_EQ(normal(*m, i).z, c.normal_z) << c.name;
  }
}

// Four points of a unit square at z = 0, a fifth above, in a point list.
const char* kPoints =
    "#10=IFCCARTESIANPOINTLIST3D(((0.,0.,0.),(1.,0.,0.),(1.,1.,0.),(0.,1.,0.),(0.,0.,5.)));";

TEST(FaceSet, TriangulatedSharesVerticesAndSmoothsNormals) {
  // Indices in the data count from 1. Only the first two triangles are usable; the others repeat a
  // point, use 0 or 6 with five points, have two entries, or hold reals instead of integers. Each
  // is skipped without affecting its neighbours.
  auto m = mesh(product("#11", std::string(kPoints) +
                                   "#11=IFCTRIANGULATEDFACESET(#10,$,.F.,((1,2,3),(1,3,4),(1,1,2),"
                                   "(0,1,2),(1,2,6),(1,2),(1.,2.,3.)),$);"));
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->vertex_count(), 5u) << "every point, used or not";
  // Output indices count from 0, and points 1 and 3 are shared between the triangles, not copied.
  EXPECT_EQ(m->indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(normal(*m, i).z, 1.0f);
  // No triangle contributes a normal to this point, so it gets +z and not a zero vector.
  EXPECT_EQ(normal(*m, 4).z, 1.0f) << "unused point";
  EXPECT_EQ(position(*m, 4).x, 100.0);
  EXPECT_EQ(position(*m, 4).z, 5.0);
}

TEST(FaceSet, TriangulatedNormalsAreAreaWeighted) {
  // A fold along the x axis: a 1 x 1 triangle facing +z and a 1 x 2 one
  // facing -y share the edge (0,0,0)-(1,0,0).
  auto m = mesh(product(
      "#11",
      "#10=IFCCARTESIANPOINTLIST3D(((0.,0.,0.),(1.,0.,0.),(0.,1.,0.),(0.,0.,-2.)));"
      "#11=IFCTRIANGULATEDFACESET(#10,$,$,((1,2,3),(1,4,2)),$);"));
  ASSERT_TRUE(m.has_value());
  // The cross products are (0, 0, 1) and (0, -2, 0), twice the area of each triangle. Their sum
  // (0, -2, 1) has length sqrt(5), giving about (0, -0.894, 0.447). Equal weights would give 0.707
  // for both parts.
  Vec3 shared = normal(*m, 0);
  EXPECT_NEAR(shared.x, 0, 1e-7);
  EXPECT_NEAR(shared.y, -2 / std::sqrt(5.0), 1e-7);
  EXPECT_NEAR(shared.z, 1 / std::sqrt(5.0), 1e-7);
  // Points 2 and 3 each belong to one triangle only, so they keep that triangle's normal unmixed.
  EXPECT_EQ(normal(*m, 2).z, 1.0f);
  EXPECT_EQ(normal(*m, 3).y, -1.0f);
}

TEST(FaceSet, BrokenTriangulatedSetsDrawNothing) {
  // In turn: the triangle list is absent, the list is null, every triangle is unusable, an index
  // runs past a list of two points, and the point list is null.
  const char* cases[] = {
      "#11=IFCTRIANGULATEDFACESET(#10,$,$);",
      "#11=IFCTRIANGULATEDFACESET(#10,$,$,$,$);",
      "#11=IFCTRIANGULATEDFACESET(#10,$,$,((1,1,2),(2,3,9)),$);",
      "#11=IFCTRIANGULATEDFACESET(#12,$,$,((1,2,3)),$);#12=IFCCARTESIANPOINTLIST3D(((0.,0.,0.),(1.,0.,0.)));",
      "#11=IFCTRIANGULATEDFACESET($,$,$,((1,2,3)),$);",
  };
  for (const char* c : cases) {
    EXPECT_FALSE(mesh(product("#11", std::string(kPoints) + c)).has_value()) << c;
  }
}

TEST(FaceSet, PointListReading) {
  // Short, non-numeric and non-list entries still take their place in the
  // numbering.
  auto m = mesh(product("#11",
                        "#10=IFCCARTESIANPOINTLIST3D(((1.,2.),$,('a',1.,0.),(0.,0.,0.,9.)));"
                        "#11=IFCTRIANGULATEDFACESET(#10,$,$,((1,2,3),(1,3,4)),$);"));
  ASSERT_TRUE(m.has_value());
  ASSERT_EQ(m->vertex_count(), 4u);
  // Entries keep whatever coordinates can be read: the two-number entry keeps x = 1, the null one
  // falls on the local origin, and the one starting with text keeps y = 1. Dropping an entry would
  // shift the later indices onto the wrong points.
  EXPECT_EQ(position(*m, 0).x, 101.0);
  EXPECT_EQ(position(*m, 0).y, 2.0);
  EXPECT_EQ(position(*m, 1).x, 100.0);
  EXPECT_EQ(position(*m, 2).y, 1.0);
}

TEST(FaceSet, PolygonalFacesAreFlat) {
  auto m = mesh(product(
      "#11", std::string(kPoints) +
                 "#12=IFCINDEXEDPOLYGONALFACE((1,2,3,4));#13=IFCINDEXEDPOLYGONALFACE((1,2,2,5));"
                 "#14=IFCINDEXEDPOLYGONALFACE((1,2,0,7));#15=IFCINDEXEDPOLYGONALFACE((1,2,3,1.));"
                 "#16=IFCINDEXEDPOLYGONALFACEWITHVOIDS((1,2,3,4),((1,2,3)));"
                 "#11=IFCPOLYGONALFACESET(#10,$,(#12,#13,#14,#15,#16,#99),$);"));
  ASSERT_TRUE(m.has_value());
  // A square, a 4-point face with its repeated vertex, a triangle from the
  // valid indices of #15, and the face with voids drawn filled.
  EXPECT_EQ(m->vertex_count(), 4u + 4 + 3 + 4);
  // #14 has only two valid indices and #99 does not exist, so neither adds anything. The repeated
  // vertex in #13 is kept, so that face still counts as two triangles although it has three
  // distinct points.
  EXPECT_EQ(m->index_count(), 3u * (2 + 2 + 1 + 2));
  EXPECT_EQ(normal(*m, 0).z, 1.0f);
  // Vertex 4 is the first of #13, since each face gets its own vertices. Its points (0,0,0),
  // (1,0,0) and (0,0,5) turn towards -y.
  EXPECT_EQ(normal(*m, 4).y, -1.0f);
}

}  // namespace
}  // namespace quarnix::geometry
