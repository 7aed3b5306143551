#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geometry/mesh_seal.h"
#include "geometry/mesher.h"
#include "ifc_text.h"
#include "mesh_checks.h"

namespace quarnix::geometry {
namespace {

using testing::expect_box;
using testing::expect_closed;
using testing::expect_well_formed;
using testing::parse_data;
using testing::real;
using testing::ref;
using testing::volume;

// A root placement #3 at the origin and the directions #7 = +Y, #8 = +X,
// #9 = +Z.
const std::string kOrigin =
    "#1=IFCCARTESIANPOINT((0.,0.,0.));#2=IFCAXIS2PLACEMENT3D(#1,$,$);#3=IFCLOCALPLACEMENT($,#2);"
    "#7=IFCDIRECTION((0.,1.,0.));#8=IFCDIRECTION((1.,0.,0.));#9=IFCDIRECTION((0.,0.,1.));";

// Host #100 with a Body of `items` (defined by `data`) at the origin.
std::string host(const std::string& items, const std::string& data) {
  return kOrigin + data + "#98=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(" + items + "));" +
         "#99=IFCPRODUCTDEFINITIONSHAPE($,$,(#98));#100=IFCWALL('w',$,$,$,$,#3,#99,$,$);";
}

// A wall 2000 long (x from -1000), 300 thick (y from -150) and 3600 high.
const std::string kWall =
    host("#6", "#4=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,2000.,300.);#6=IFCEXTRUDEDAREASOLID(#4,$,$,3600.);");
constexpr double kWallVolume = 2000.0 * 300 * 3600;

// A slab 4000 x 4000 (centred on the origin) and 200 thick.
const std::string kSlab =
    host("#6", "#4=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,4000.,4000.);#6=IFCEXTRUDEDAREASOLID(#4,$,$,200.);");

// Opening #id, its parts numbered from id + 1: `profile` (the text after
// "#n=") swept `depth` along `axis` (a direction id) from `at`, with #8 (+X)
// as the reference direction.
std::string opening(uint64_t id, const std::string& profile, Vec3 at, const char* axis,
                    double depth) {
  auto n = [id](int k) { return ref(id + k); };
  return n(1) + "=IFCCARTESIANPOINT((" + real(at.x) + "," + real(at.y) + "," + real(at.z) + "));" +
         n(2) + "=IFCAXIS2PLACEMENT3D(" + n(1) + "," + axis + ",#8);" + n(3) +
         "=IFCLOCALPLACEMENT(#3," + n(2) + ");" + n(4) + "=" + profile + ";" + n(5) +
         "=IFCEXTRUDEDAREASOLID(" + n(4) + ",$,$," + real(depth) + ");" + n(6) +
         "=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(" + n(5) + "));" + n(7) +
         "=IFCPRODUCTDEFINITIONSHAPE($,$,(" + n(6) + "));" + ref(id) + "=IFCOPENINGELEMENT('o',$,$,$,$," +
         n(3) + "," + n(7) + ",$,.OPENING.);";
}

std::string rectangle(double x, double y) {
  return "IFCRECTANGLEPROFILEDEF(.AREA.,$,$," + real(x) + "," + real(y) + ")";
}

// A window-sized opening through the wall: centred at (x, z), swept along
// +Y from y = -300 over 600, so the wall's faces lie at a quarter and three
// quarters of its depth. The profile's y runs down the wall (-Z).
std::string window(uint64_t id, double x, double z, double width = 1200, double height = 1800,
                   double y = -300, double depth = 600) {
  return opening(id, rectangle(width, height), {x, y, z}, "#7", depth);
}

std::optional<ProductMesh> mesh(const std::string& data, const std::vector<uint64_t>& openings) {
  auto model = parse_data(data);
  PlacementCache cache;
  return mesh_product(model, 100, 1.0, OpeningMap{{100, openings}}, cache);
}

struct CutCase {
  const char* name;
  std::string data;
  std::vector<uint64_t> openings;
  uint32_t cut;   // openings cut
  double volume;  // of the cut wall
  size_t vertices = 0, triangles = 0;  // checked where given
};

TEST(OpeningCuts, Cases) {
  // One hole through two faces: each becomes a bridged polygon of
  // 4 + 4 + 2 points cut into 8 triangles; the four other faces and the four
  // tunnel quads have 4 vertices and 2 triangles each.
  const size_t one_v = 52, one_t = 32;
  const size_t whole_v = 24, whole_t = 12;
  const double window_volume = 1200.0 * 1800 * 300;
  const CutCase cases[] = {
      {"one window", kWall + window(200, 0, 1800), {200}, 1, kWallVolume - window_volume, one_v, one_t},
      {"swept backwards from the far side", kWall + window(200, 0, 1800, 1200, 1800, 300, -600), {200},
       1, kWallVolume - window_volume, one_v, one_t},
      // Most files write windows exactly as deep as the wall.
      {"ends exactly on both faces", kWall + window(200, 0, 1800, 1200, 1800, -150, 300), {200}, 1,
       kWallVolume - window_volume, one_v, one_t},
      {"ends a hair short of both faces", kWall + window(200, 0, 1800, 1200, 1800, -149.99999, 299.99998),
       {200}, 1, kWallVolume - window_volume},
      {"ends exactly on one face, sticks out of the other",
       kWall + window(200, 0, 1800, 1200, 1800, -150, 450), {200}, 1, kWallVolume - window_volume},
      {"ends inside the wall: a recess", kWall + window(200, 0, 1800, 1200, 1800, -300, 400), {200}, 1,
       kWallVolume - 1200.0 * 1800 * 250},
      {"pokes out of the wall's end", kWall + window(200, 900, 1800), {200}, 1,
       kWallVolume - 700.0 * 1800 * 300},
      {"door on the wall's foot: a notch", kWall + window(200, 0, 1050, 900, 2100), {200}, 1,
       kWallVolume - 900.0 * 2100 * 300},
      {"door flush with the wall's foot and faces", kWall + window(200, 0, 1050, 900, 2100, -150, 300),
       {200}, 1, kWallVolume - 900.0 * 2100 * 300},
      {"outside the wall", kWall + window(200, 5000, 1800), {200}, 0, kWallVolume, whole_v, whole_t},
      {"touching the wall's end from outside", kWall + window(200, 1600, 1800), {200}, 0, kWallVolume,
       whole_v, whole_t},
      {"L-shaped",
       kWall + opening(200, "IFCLSHAPEPROFILEDEF(.AREA.,$,$,1000.,1000.,200.,$,$,$,$)", {0, -300, 1800},
                       "#7", 600),
       {200}, 1, kWallVolume - (1000.0 * 200 + 800.0 * 200) * 300},
      {"missing opening", kWall, {200}, 0, kWallVolume, whole_v, whole_t},
      {"shaft through a slab",
       kSlab + opening(200, rectangle(500, 500), {0, 0, -100}, "#9", 400), {200}, 1,
       4000.0 * 4000 * 200 - 500.0 * 500 * 200, one_v, one_t},
      {"shaft starting inside a slab",
       kSlab + opening(200, rectangle(500, 500), {0, 0, 50}, "#9", 400), {200}, 1,
       4000.0 * 4000 * 200 - 500.0 * 500 * 150},
      // Overlapping windows leave one hole of their union's outline.
      {"two overlapping windows",
       kWall + window(200, 0, 1800) + window(300, 300, 2000, 1000, 1000), {300, 200}, 2,
       kWallVolume - (1200.0 * 1800 + 1000.0 * 1000 - 800.0 * 1000) * 300},
      {"two windows and an L-shaped opening",
       kWall + window(200, -500, 1200, 600, 1000) + window(300, 500, 2400, 600, 1000) +
           opening(400, "IFCLSHAPEPROFILEDEF(.AREA.,$,$,500.,500.,100.,$,$,$,$)", {0, -300, 3300}, "#7",
                   600),
       {400, 300, 200}, 3, kWallVolume - 2 * 600.0 * 1000 * 300 - (500.0 * 100 + 400.0 * 100) * 300},
  };
  for (const CutCase& c : cases) {
    auto m = mesh(c.data, c.openings);
    ASSERT_TRUE(m.has_value()) << c.name;
    if (c.vertices) {
      EXPECT_EQ(m->vertex_count(), c.vertices) << c.name;
      EXPECT_EQ(m->index_count(), 3 * c.triangles) << c.name;
    }
    EXPECT_EQ(m->cuts.openings_cut, c.cut) << c.name;
    expect_well_formed(*m, c.name);
    // A hair-short opening leaves its lining a hair short of the faces.
    expect_closed(*m, c.name, 1e-4);
    EXPECT_NEAR(volume(*m), c.volume, 1e-7 * c.volume) << c.name;
    // A difference never grows the host.
    auto whole = mesh(c.data, {});
    testing::Box a = testing::box(*m), b = testing::box(*whole);
    EXPECT_TRUE(a.min.x >= b.min.x - 1e-9 && a.min.y >= b.min.y - 1e-9 && a.min.z >= b.min.z - 1e-9 &&
                a.max.x <= b.max.x + 1e-9 && a.max.y <= b.max.y + 1e-9 && a.max.z <= b.max.z + 1e-9)
        << c.name;
  }
}

// An opening #200 of several extrusion items (data defines #201.. and
// names them in `items`), placed at the origin.
std::string opening_of_items(const std::string& items, const std::string& data) {
  return data + "#290=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(" + items + "));" +
         "#291=IFCPRODUCTDEFINITIONSHAPE($,$,(#290));#292=IFCLOCALPLACEMENT(#3,#2);"
         "#200=IFCOPENINGELEMENT('o',$,$,$,$,#292,#291,$,.OPENING.);";
}

// A box item `id` (parts id + 1 ..) of `profile` swept `depth` from `at`
// along the placement axis `axis`, in the direction `dir`.
std::string box_item(uint64_t id, const std::string& profile, Vec3 at, const char* axis, const char* dir,
                     double depth) {
  auto n = [id](int k) { return ref(id + k); };
  return n(1) + "=IFCCARTESIANPOINT((" + real(at.x) + "," + real(at.y) + "," + real(at.z) + "));" + n(2) +
         "=IFCAXIS2PLACEMENT3D(" + n(1) + "," + axis + ",#8);" + n(3) + "=" + profile + ";" + ref(id) +
         "=IFCEXTRUDEDAREASOLID(" + n(3) + "," + n(2) + "," + dir + "," + real(depth) + ");";
}

// Corners of the axis-aligned box lo..hi as a faceted brep #6 (with its
// parts numbered from #500).
std::string brep_box(Vec3 lo, Vec3 hi) {
  std::string out;
  auto point = [&](int k, double x, double y, double z) {
    out += "#" + std::to_string(500 + k) + "=IFCCARTESIANPOINT((" + real(x) + "," + real(y) + "," + real(z) + "));";
  };
  point(0, lo.x, lo.y, lo.z);
  point(1, hi.x, lo.y, lo.z);
  point(2, hi.x, hi.y, lo.z);
  point(3, lo.x, hi.y, lo.z);
  point(4, lo.x, lo.y, hi.z);
  point(5, hi.x, lo.y, hi.z);
  point(6, hi.x, hi.y, hi.z);
  point(7, lo.x, hi.y, hi.z);
  const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  std::string face_refs;
  for (int f = 0; f < 6; ++f) {
    int loop = 510 + 3 * f;
    out += "#" + std::to_string(loop) + "=IFCPOLYLOOP((";
    for (int k = 0; k < 4; ++k) out += std::string(k ? "," : "") + "#" + std::to_string(500 + faces[f][k]);
    out += "));#" + std::to_string(loop + 1) + "=IFCFACEOUTERBOUND(#" + std::to_string(loop) + ",.T.);#" +
           std::to_string(loop + 2) + "=IFCFACE((#" + std::to_string(loop + 1) + "));";
    face_refs += std::string(f ? "," : "") + "#" + std::to_string(loop + 2);
  }
  out += "#530=IFCCLOSEDSHELL((" + face_refs + "));#6=IFCFACETEDBREP(#530);";
  return out;
}

// Triangles the ray from `origin` along `dir` passes through, edges
// included.
int triangles_hit(const ProductMesh& m, Vec3 origin, Vec3 dir) {
  int hits = 0;
  for (size_t k = 0; k + 2 < m.indices.size(); k += 3) {
    Vec3 a = testing::position(m, m.indices[k]), b = testing::position(m, m.indices[k + 1]),
         c = testing::position(m, m.indices[k + 2]);
    Vec3 e1 = b - a, e2 = c - a, p = cross(dir, e2);
    double det = dot(e1, p);
    if (std::fabs(det) < 1e-12) continue;
    Vec3 t0 = origin - a, q = cross(t0, e1);
    double u = dot(t0, p) / det, v = dot(dir, q) / det, t = dot(e2, q) / det;
    if (u >= -1e-9 && v >= -1e-9 && u + v <= 1 + 1e-9 && t > 0) ++hits;
  }
  return hits;
}

// Openings of several items, in hosts of several kinds: each leaves a hole
// a ray along the wall's normal passes through, a closed host, and the
// volume the opening's solid takes from it.
TEST(OpeningCuts, OpeningsOfSeveralItemsInHostsOfSeveralKinds) {
  // #10 = -Y; the wall kWall spans y in [-150, 150].
  const std::string dirs = "#10=IFCDIRECTION((0.,-1.,0.));#11=IFCDIRECTION((0.,0.,-1.));";
  const std::string window_box = rectangle(1200, 1000);  // x 1200, z 1000 about (0, 1800)
  // Two boxes starting on the plane y = -20 inside the wall and running
  // apart, as written with a negative direction and the axis turned over.
  const std::string two_boxes_apart = box_item(210, window_box, {0, -20, 1800}, "#7", "#11", 400) +
                                      box_item(220, window_box, {0, -20, 1800}, "#10", "#11", 400);
  const std::string two_boxes_apart_forward = box_item(210, window_box, {0, -20, 1800}, "#7", "#9", 400) +
                                              box_item(220, window_box, {0, -20, 1800}, "#10", "#9", 400);
  // A door: both boxes start on the face y = 150, one running out, one
  // through the wall.
  const std::string door = rectangle(900, 1000);
  const std::string door_boxes = box_item(210, door, {0, 150, 1800}, "#7", "#9", 300) +
                                 box_item(220, door, {0, 150, 1800}, "#10", "#9", 300);
  // An L of two boxes overlapping in a corner, through the wall.
  const std::string l_boxes = box_item(210, rectangle(1200, 300), {0, -300, 1800}, "#7", "#9", 600) +
                              box_item(220, rectangle(300, 1000), {-450, -300, 2150}, "#7", "#9", 600);
  const double l_area = 1200.0 * 300 + 300.0 * 1000 - 300.0 * 300;
  // Two cylinders on one axis meeting inside the wall.
  const std::string cylinders = box_item(210, "IFCCIRCLEPROFILEDEF(.AREA.,$,$,400.)", {0, -20, 1800}, "#7", "#9", 400) +
                                box_item(220, "IFCCIRCLEPROFILEDEF(.AREA.,$,$,400.)", {0, -20, 1800}, "#10", "#9", 400);
  const std::string brep_wall = host("#6", brep_box({-1000, -150, 0}, {1000, 150, 3600}));
  // The wall as two extrusions meeting at x = 0, right through the window.
  const std::string split_wall = host("#6,#16",
                                      "#4=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,1000.,300.);"
                                      "#12=IFCCARTESIANPOINT((-500.,0.,0.));#13=IFCAXIS2PLACEMENT3D(#12,$,$);"
                                      "#6=IFCEXTRUDEDAREASOLID(#4,#13,$,3600.);"
                                      "#14=IFCCARTESIANPOINT((500.,0.,0.));#15=IFCAXIS2PLACEMENT3D(#14,$,$);"
                                      "#16=IFCEXTRUDEDAREASOLID(#4,#15,$,3600.);");
  const struct {
    const char* name;
    std::string data;
    double removed;  // 0: the opening's own volume over its length, times 300
  } cases[] = {
      {"two boxes meeting inside the wall, negative direction", kWall + dirs + opening_of_items("#210,#220", two_boxes_apart),
       1200.0 * 1000 * 300},
      {"two boxes meeting inside the wall", kWall + dirs + opening_of_items("#210,#220", two_boxes_apart_forward),
       1200.0 * 1000 * 300},
      {"two boxes meeting inside a brep wall", brep_wall + dirs + opening_of_items("#210,#220", two_boxes_apart),
       1200.0 * 1000 * 300},
      {"two boxes meeting inside a wall of two items", split_wall + dirs + opening_of_items("#210,#220", two_boxes_apart),
       1200.0 * 1000 * 300},
      {"a door of two boxes starting on a face", kWall + dirs + opening_of_items("#210,#220", door_boxes),
       900.0 * 1000 * 300},
      {"the same door, items the other way round", kWall + dirs + opening_of_items("#220,#210", door_boxes),
       900.0 * 1000 * 300},
      {"an L of two overlapping boxes", kWall + dirs + opening_of_items("#210,#220", l_boxes), l_area * 300},
      {"two cylinders on one axis meeting inside the wall", kWall + dirs + opening_of_items("#210,#220", cylinders), 0},
  };
  for (const auto& c : cases) {
    auto m = mesh(c.data, {200});
    ASSERT_TRUE(m.has_value()) << c.name;
    EXPECT_EQ(m->cuts.openings_cut, 1u) << c.name;
    expect_well_formed(*m, c.name);
    EXPECT_TRUE(mesh_closed(*m)) << c.name;
    double removed = c.removed;
    if (removed == 0) {
      auto model = parse_data(c.data);
      PlacementCache cache;
      auto solid = mesh_product(model, 200, 1.0, OpeningMap{}, cache);
      ASSERT_TRUE(solid.has_value()) << c.name;
      removed = volume(*solid) / 800 * 300;
    }
    EXPECT_NEAR(volume(*m), kWallVolume - removed, 1e-7 * kWallVolume) << c.name;
    EXPECT_EQ(triangles_hit(*m, {0, -1000, 1800}, {0, 1, 0}), 0) << c.name << ": the hole is covered";
    EXPECT_EQ(triangles_hit(*m, {100, -1000, 3000}, {0, 1, 0}), 2) << c.name << ": above the hole";
  }
}

TEST(OpeningCuts, WindowsSideBySideAreAllCut) {
  // A facade 10000 long with windows of 1000 x 1200 every 2000, in rows
  // 1800 apart; a slab with a grid of shafts of 500 x 500 every 1000.
  const std::string facade = host(
      "#6", "#4=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,10000.,300.);#6=IFCEXTRUDEDAREASOLID(#4,$,$,3600.);");
  auto windows = [](int rows, int columns, std::vector<uint64_t>& ids) {
    std::string s;
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) {
        uint64_t id = 200 + 10 * ids.size();
        ids.push_back(id);
        s += window(id, -4000 + 2000 * c, 900 + 1800 * r, 1000, 1200);
      }
    }
    return s;
  };
  auto shafts = [](int rows, int columns, std::vector<uint64_t>& ids) {
    std::string s;
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) {
        uint64_t id = 200 + 10 * ids.size();
        ids.push_back(id);
        s += opening(id, rectangle(500, 500), {-1500.0 + 1000 * c, -1500.0 + 1000 * r, -100}, "#9", 400);
      }
    }
    return s;
  };
  const struct {
    const char* name;
    const std::string& host;
    std::string (*openings)(int, int, std::vector<uint64_t>&);
    int rows, columns;
    double host_volume, opening_volume;
  } cases[] = {
      {"two windows", facade, windows, 1, 2, 10000.0 * 300 * 3600, 1000.0 * 1200 * 300},
      {"three windows", facade, windows, 1, 3, 10000.0 * 300 * 3600, 1000.0 * 1200 * 300},
      {"four windows", facade, windows, 1, 4, 10000.0 * 300 * 3600, 1000.0 * 1200 * 300},
      {"two rows of four", facade, windows, 2, 4, 10000.0 * 300 * 3600, 1000.0 * 1200 * 300},
      {"a grid of shafts", kSlab, shafts, 4, 4, 4000.0 * 4000 * 200, 500.0 * 500 * 200},
  };
  for (const auto& c : cases) {
    std::vector<uint64_t> ids;
    std::string data = c.host + c.openings(c.rows, c.columns, ids);
    auto m = mesh(data, ids);
    ASSERT_TRUE(m.has_value()) << c.name;
    // Every cut adds 4 + 2 points to both holed faces and 4 tunnel quads.
    size_t cuts = ids.size();
    EXPECT_EQ(m->vertex_count(), 24 + 28 * cuts) << c.name;
    EXPECT_EQ(m->index_count(), 3 * (12 + 20 * cuts)) << c.name;
    expect_well_formed(*m, c.name);
    EXPECT_NEAR(volume(*m), c.host_volume - cuts * c.opening_volume, 1e-3) << c.name;
  }
}

TEST(OpeningCuts, FlushWindowsAndADoorAtTheFootAreAllCut) {
  // Twelve windows written exactly as deep as the facade and a door
  // standing on its foot: none costs another its hole.
  const std::string facade = host(
      "#6", "#4=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,26000.,300.);#6=IFCEXTRUDEDAREASOLID(#4,$,$,3600.);");
  std::string data = facade;
  std::vector<uint64_t> ids;
  for (int c = 0; c < 12; ++c) {
    uint64_t id = 200 + 10 * c;
    ids.push_back(id);
    data += window(id, -12000 + 2000 * c, 1800, 1000, 1200, -150, 300);
  }
  data += window(400, 12250, 1050, 900, 2100, -150, 300);
  ids.push_back(400);
  auto m = mesh(data, ids);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->cuts.openings_cut, 13u);
  expect_well_formed(*m, "facade");
  expect_closed(*m, "facade");
  const double expected = 26000.0 * 300 * 3600 - 12 * 1000.0 * 1200 * 300 - 900.0 * 2100 * 300;
  EXPECT_NEAR(volume(*m), expected, 1e-6 * expected);
}

TEST(OpeningCuts, HostsOfAnyBodyAreCut) {
  const std::string square = "#4=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,2000.,300.);";
  // An extrusion and a mapped copy of it lying on top of each other: each
  // item is cut on its own.
  const std::string two_items =
      host("#6,#14", square + "#6=IFCEXTRUDEDAREASOLID(#4,$,$,3600.);"
                              "#11=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#6));"
                              "#12=IFCREPRESENTATIONMAP(#2,#11);"
                              "#13=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#1,$,$);"
                              "#14=IFCMAPPEDITEM(#12,#13);");
  // Two extrusions side by side, the window across their joint.
  const std::string two_halves =
      host("#6,#16", "#4=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,1000.,300.);"
                     "#5=IFCCARTESIANPOINT((-500.,0.,0.));#10=IFCAXIS2PLACEMENT3D(#5,$,$);"
                     "#6=IFCEXTRUDEDAREASOLID(#4,#10,$,3600.);"
                     "#15=IFCCARTESIANPOINT((500.,0.,0.));#17=IFCAXIS2PLACEMENT3D(#15,$,$);"
                     "#16=IFCEXTRUDEDAREASOLID(#4,#17,$,3600.);");
  // A profile with a void running the wall's height.
  const std::string with_void =
      host("#6",
           "#20=IFCCARTESIANPOINT((-1000.,-150.));#21=IFCCARTESIANPOINT((1000.,-150.));"
           "#22=IFCCARTESIANPOINT((1000.,150.));#23=IFCCARTESIANPOINT((-1000.,150.));"
           "#24=IFCCARTESIANPOINT((600.,-50.));#25=IFCCARTESIANPOINT((800.,-50.));"
           "#26=IFCCARTESIANPOINT((800.,50.));#27=IFCCARTESIANPOINT((600.,50.));"
           "#28=IFCPOLYLINE((#20,#21,#22,#23));#29=IFCPOLYLINE((#24,#25,#26,#27));"
           "#4=IFCARBITRARYPROFILEDEFWITHVOIDS(.AREA.,$,#28,(#29));"
           "#6=IFCEXTRUDEDAREASOLID(#4,$,$,3600.);");
  // A faceted brep box of the wall's size.
  const std::string brep = host(
      "#40",
      "#30=IFCCARTESIANPOINT((-1000.,-150.,0.));#31=IFCCARTESIANPOINT((1000.,-150.,0.));"
      "#32=IFCCARTESIANPOINT((1000.,150.,0.));#33=IFCCARTESIANPOINT((-1000.,150.,0.));"
      "#34=IFCCARTESIANPOINT((-1000.,-150.,3600.));#35=IFCCARTESIANPOINT((1000.,-150.,3600.));"
      "#36=IFCCARTESIANPOINT((1000.,150.,3600.));#37=IFCCARTESIANPOINT((-1000.,150.,3600.));"
      "#50=IFCFACE((#60));#60=IFCFACEOUTERBOUND(#70,.T.);#70=IFCPOLYLOOP((#33,#32,#31,#30));"
      "#51=IFCFACE((#61));#61=IFCFACEOUTERBOUND(#71,.T.);#71=IFCPOLYLOOP((#34,#35,#36,#37));"
      "#52=IFCFACE((#62));#62=IFCFACEOUTERBOUND(#72,.T.);#72=IFCPOLYLOOP((#30,#31,#35,#34));"
      "#53=IFCFACE((#63));#63=IFCFACEOUTERBOUND(#73,.T.);#73=IFCPOLYLOOP((#31,#32,#36,#35));"
      "#54=IFCFACE((#64));#64=IFCFACEOUTERBOUND(#74,.T.);#74=IFCPOLYLOOP((#32,#33,#37,#36));"
      "#55=IFCFACE((#65));#65=IFCFACEOUTERBOUND(#75,.T.);#75=IFCPOLYLOOP((#33,#30,#34,#37));"
      "#56=IFCCLOSEDSHELL((#50,#51,#52,#53,#54,#55));#40=IFCFACETEDBREP(#56);");
  const double window_volume = 1200.0 * 1800 * 300;
  const struct {
    const char* name;
    std::string data;
    double volume;
  } cases[] = {
      {"two body items", two_items + window(200, 0, 1800), 2 * (kWallVolume - window_volume)},
      {"two halves", two_halves + window(200, 0, 1800), kWallVolume - window_volume},
      {"profile with a void", with_void + window(200, 0, 1800),
       kWallVolume - 200.0 * 100 * 3600 - window_volume},
      {"faceted brep, flush window", brep + window(200, 0, 1800, 1200, 1800, -150, 300),
       kWallVolume - window_volume},
  };
  for (const auto& c : cases) {
    auto m = mesh(c.data, {200});
    ASSERT_TRUE(m.has_value()) << c.name;
    EXPECT_EQ(m->cuts.openings_cut, 1u) << c.name;
    expect_well_formed(*m, c.name);
    EXPECT_NEAR(volume(*m), c.volume, 1e-6 * c.volume) << c.name;
  }
}

TEST(OpeningCuts, RelationshipOrderAndRepeatsDoNotMatter) {
  const std::string data = kWall + window(200, -500, 1200, 600, 1000) +
                           window(300, 500, 2400, 600, 1000) + window(400, 0, 1800);
  auto first = mesh(data, {200, 300, 400});
  auto second = mesh(data, {400, 200, 300, 200, 400});
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(first->positions, second->positions);
  EXPECT_EQ(first->normals, second->normals);
  EXPECT_EQ(first->indices, second->indices);
}

TEST(OpeningCuts, ScaledToMillimetresAfterTheCut) {
  // The same wall in metres: tolerances apply in model units, the output
  // is in millimetres.
  const std::string data =
      host("#6", "#4=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,2.,0.3);#6=IFCEXTRUDEDAREASOLID(#4,$,$,3.6);") +
      window(200, 0, 1.8, 1.2, 1.8, -0.3, 0.6);
  auto model = parse_data(data);
  PlacementCache cache;
  auto m = mesh_product(model, 100, 1000.0, OpeningMap{{100, {200}}}, cache);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->vertex_count(), 52u);
  expect_box(*m, {-1000, -150, 0}, {1000, 150, 3600}, "metres");
  EXPECT_NEAR(volume(*m), kWallVolume - 1200.0 * 1800 * 300, 1.0);
}

}  // namespace
}  // namespace quarnix::geometry
