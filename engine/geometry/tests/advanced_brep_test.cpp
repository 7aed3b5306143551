/*
 * Writes small STEP models as text, meshes them as one product and checks the triangles that come
 * back: vertex counts, areas, volumes, boxes, closed seams and the side the normals face. Shapes
 * are built bottom-up through a Fixture, whose helpers append an entity and return its reference,
 * from points to edges, loops, faces and a shell. mesh_body puts the finished item in a body
 * representation and mesh_representations adds the product around it. The number ranges must stay
 * apart: the product frame uses #1 to #3 and #90 to #100, fixtures count up from #1000, and
 * hand-written entities start at #4000.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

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
using testing::normal;
using testing::parse_data;
using testing::position;
using testing::real;
using testing::ref;
using testing::volume;

// STEP text built up entity by entity, numbered from #1000.
struct Fixture {
  // Entities stand here in the order their add calls run, and tests also append text directly.
  // References may point forwards: some faces are written before the #4000 or #4100 they name.
  std::string data;
  // Hand-written entities begin at #4000, so one fixture has room for 3000 of its own before the
  // numbers collide.
  int next = 1000;

  // The argument is complete before the body runs, so in nested calls the inner entities have
  // taken their numbers and been written by the time the outer one takes the next.
  std::string add(const std::string& entity) {
    std::string id = ref(next++);
    data += id + "=" + entity + ";";
    return id;
  }
  static std::string triple(Vec3 p) { return "(" + real(p.x) + "," + real(p.y) + "," + real(p.z) + ")"; }
  std::string point(Vec3 p) { return add("IFCCARTESIANPOINT(" + triple(p) + ")"); }
  // Writes a new point and a new vertex on each call, even for equal coordinates. Edges share a
  // vertex only when they are given the same returned reference.
  std::string vertex(Vec3 p) { return add("IFCVERTEXPOINT(" + point(p) + ")"); }
  std::string placement(Vec3 origin, Vec3 z = {0, 0, 1}, Vec3 x = {1, 0, 0}) {
    // The order in which the operands of + are evaluated is up to the compiler, so which part gets
    // which number may differ between builds. Tests must use the returned references and never
    // count on a particular number.
    return add("IFCAXIS2PLACEMENT3D(" + point(origin) + "," + add("IFCDIRECTION(" + triple(z) + ")") +
               "," + add("IFCDIRECTION(" + triple(x) + ")") + ")");
  }
  // A straight edge between two vertex points.
  std::string line_edge(const std::string& a, const std::string& b, Vec3 from, Vec3 to) {
    // The direction is written as the plain difference: only its heading matters, and the vector's
    // length of 1 is not the edge's. The edge's extent comes from its two vertices, so `a` and `b`
    // must stand at `from` and `to`.
    std::string line = add("IFCLINE(" + point(from) + "," +
                           add("IFCVECTOR(" + add("IFCDIRECTION(" + triple(to - from) + ")") + ",1.)") +
                           ")");
    return add("IFCEDGECURVE(" + a + "," + b + "," + line + ",.T.)");
  }
  // The two asterisks are the start and end vertices, which STEP derives from the edge. With
  // `forward` false the edge is walked from its end to its start, which lets two faces share one
  // edge curve in opposite directions.
  std::string oriented(const std::string& edge, bool forward) {
    return add(std::string("IFCORIENTEDEDGE(*,*,") + edge + (forward ? ",.T.)" : ",.F.)"));
  }
  // The edges must already be in walking order, each ending where the next starts; nothing here
  // sorts or checks them.
  std::string loop(const std::vector<std::string>& edges) {
    std::string list;
    for (const std::string& e : edges) list += (list.empty() ? "" : ",") + e;
    return add("IFCEDGELOOP((" + list + "))");
  }
  // `same_sense` false says that the face's normal is opposite to its surface's. `type` can swap
  // in IFCFACESURFACE, which takes the same three attributes.
  std::string face(const std::vector<std::string>& bounds, const std::string& surface, bool same_sense,
                   const char* type = "IFCADVANCEDFACE") {
    std::string list;
    for (const std::string& b : bounds) list += (list.empty() ? "" : ",") + b;
    return add(std::string(type) + "((" + list + ")," + surface + (same_sense ? ",.T.)" : ",.F.)"));
  }
  // The bound's orientation is fixed to true here; a bound that walks its loop backwards is
  // written out by hand as an IFCFACEBOUND ending in .F.
  std::string outer_bound(const std::string& loop) { return add("IFCFACEOUTERBOUND(" + loop + ",.T.)"); }
};

// Length units for a radius of 1 and the count a turn they give it: none
// in force, millimetres, metres.
constexpr std::pair<double, int> kUnitCounts[] = {{0.0, 32}, {1.0, 8}, {1000.0, 100}};

// The area of the n-gon that stands for the unit circle.
double ngon_area(int n) { return n / 2.0 * std::sin(2 * kPi / n); }

std::string join(const std::vector<std::string>& ids) {
  std::string s;
  for (const std::string& id : ids) s += (s.empty() ? "" : ",") + id;
  return s;
}

// A product #100 at the origin; `representations` is the list inside its
// product definition shape.
std::optional<ProductMesh> mesh_representations(const std::string& data,
                                                const std::string& representations) {
  // Points #1 and #2 are the origin and the default axes, and tests refer to them by these
  // numbers, so they must keep their meaning. The text is parsed again on each call, so one brep
  // can be meshed under several arc tolerances.
  auto model = parse_data("#1=IFCCARTESIANPOINT((0.,0.,0.));#2=IFCAXIS2PLACEMENT3D(#1,$,$);"
                          "#3=IFCLOCALPLACEMENT($,#2);" +
                          data + "#99=IFCPRODUCTDEFINITIONSHAPE($,$,(" + representations + "));" +
                          "#100=IFCBUILDINGELEMENTPROXY('g',$,$,$,$,#3,#99,$,$);");
  // Local to the call, so no placement is carried over from a model meshed before.
  PlacementCache cache;
  return mesh_product(model, 100, 1.0, OpeningMap{}, cache);
}

// The fixture comes by reference and its text is read in the body, after the caller's `item`
// argument has been evaluated. That is what lets tests write mesh_body(f, f.add(...)): a copy of
// the text taken earlier could lack the item. #98 is not added to the fixture, so further calls
// with the same fixture do not define it twice.
std::optional<ProductMesh> mesh_body(Fixture& f, const std::string& item) {
  return mesh_representations(f.data + "#98=IFCSHAPEREPRESENTATION($,'Body','AdvancedBrep',(" + item + "));",
                              "#98");
}

// The closed shell of an axis-aligned cube of side `size` from `lo`, edges
// shared between faces through oriented edges. Planes face outwards with
// SameSense true, or inwards with SameSense false; loops may be written
// backwards, which must not turn a planar face.
std::string cube_shell(Fixture& f, Vec3 lo, double size, bool inward_planes, bool backward_loops) {
  std::vector<Vec3> corner;
  std::vector<std::string> vertex;
  for (int c = 0; c < 8; ++c) {
    // The bits of the corner's index pick its coordinates: bit 0 for x, bit 1 for y, bit 2 for z.
    // Corner 5 is binary 101, so it stands at lo + (size, 0, size).
    corner.push_back(lo + Vec3{c & 1 ? size : 0, c & 2 ? size : 0, c & 4 ? size : 0});
    vertex.push_back(f.vertex(corner.back()));
  }
  // One edge curve per pair of corners, keyed and drawn from the lower index to the higher: 12 in
  // all, each used by two faces.
  std::map<std::pair<int, int>, std::string> edges;
  // Writes the edge curve on first use and wraps it in a new oriented edge on each call. edge(1,
  // 3) and edge(3, 1) find the same curve; the first walks it forwards, the second backwards.
  auto edge = [&](int a, int b) {
    // minmax returns references to its arguments, here the lambda's own parameters, which outlive
    // the key. The map stores copies.
    auto key = std::minmax(a, b);
    auto it = edges.find(key);
    if (it == edges.end()) {
      it = edges.emplace(key, f.line_edge(vertex[key.first], vertex[key.second], corner[key.first],
                                          corner[key.second]))
               .first;
    }
    return f.oriented(it->second, a < b);
  };
  // Corners run anticlockwise seen from outside, and row i belongs to outward[i]. Row 0 goes
  // (0,0,0), (0,1,0), (1,1,0), (1,0,0) on the unit cube, and Y × X is -Z, the bottom's outward
  // side. A row wound the other way would walk its edges in the same direction as its neighbours
  // do.
  const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                           {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  const Vec3 outward[6] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
  std::vector<std::string> face_ids;
  for (int i = 0; i < 6; ++i) {
    std::vector<int> c(faces[i], faces[i] + 4);
    // {0, 2, 3, 1} becomes {1, 3, 2, 0}: the same four edges, each walked the other way. As this
    // is done to all six faces, two neighbours still walk their shared edge in opposite
    // directions.
    if (backward_loops) std::reverse(c.begin(), c.end());
    std::string loop = f.loop({edge(c[0], c[1]), edge(c[1], c[2]), edge(c[2], c[3]), edge(c[3], c[0])});
    Vec3 axis = inward_planes ? -outward[i] : outward[i];
    // The reference direction must not be parallel to the plane's normal, so the two faces across
    // X take Y and the other four take X.
    std::string plane = f.add("IFCPLANE(" + f.placement(corner[faces[i][0]], axis,
                                                        std::fabs(axis.x) > 0 ? Vec3{0, 1, 0} : Vec3{1, 0, 0}) +
                              ")");
    // The two flips cancel: with inward planes the bottom's plane points to +Z, and SameSense
    // false turns the face back to -Z.
    face_ids.push_back(f.face({f.outer_bound(loop)}, plane, !inward_planes));
  }
  return f.add("IFCCLOSEDSHELL((" + join(face_ids) + "))");
}

TEST(AdvancedBrep, PlanarCubeIsClosed) {
  struct Case {
    const char* name;
    bool inward_planes, backward_loops;
  } cases[] = {
      {"planes outwards", false, false},
      {"planes inwards, SameSense false", true, false},
      {"loops written backwards", false, true},
  };
  for (const auto& c : cases) {
    Fixture f;
    std::string shell = cube_shell(f, {0, 0, 0}, 1, c.inward_planes, c.backward_loops);
    auto m = mesh_body(f, f.add("IFCADVANCEDBREP(" + shell + ")"));
    ASSERT_TRUE(m.has_value()) << c.name;
    expect_well_formed(*m, c.name);
    expect_closed(*m, c.name);
    // Six faces of four corners: the faces do not share vertices, since each corner needs a
    // different normal on each of its three faces.
    EXPECT_EQ(m->vertex_count(), 24u) << c.name;
    EXPECT_NEAR(volume(*m), 1.0, 1e-9) << c.name;
  }
}

TEST(AdvancedBrep, VoidsAreDrawnFacingTheCavity) {
  Fixture f;
  std::string outer = cube_shell(f, {0, 0, 0}, 3, false, false);
  // Written just like the outer shell, facing out of the small cube and so into the material. Its
  // triangles have to be turned round when meshed as a void.
  std::string cavity = cube_shell(f, {1, 1, 1}, 1, false, false);
  auto m = mesh_body(f, f.add("IFCADVANCEDBREPWITHVOIDS(" + outer + ",(" + cavity + "))"));
  ASSERT_TRUE(m.has_value());
  expect_well_formed(*m, "brep with a void");
  expect_closed(*m, "brep with a void");
  EXPECT_EQ(m->vertex_count(), 48u);
  // 27 for the outer cube less 1 for the cavity, so the cavity's triangles must count negatively;
  // left unturned, they would add up to 28 instead.
  EXPECT_NEAR(volume(*m), 26.0, 1e-9);
}

// The outer bound of the unit square at z = 0, anticlockwise seen from
// above, with straight edges.
std::string square_bound(Fixture& f) {
  // Each corner's vertex is used by the two edges that meet there, and the modulus brings the last
  // edge back to the first corner. The edges all run forwards, so the loop keeps the order of this
  // list.
  Vec3 c[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  std::string v[4];
  for (int i = 0; i < 4; ++i) v[i] = f.vertex(c[i]);
  std::vector<std::string> edges;
  for (int i = 0; i < 4; ++i) {
    edges.push_back(f.oriented(f.line_edge(v[i], v[(i + 1) % 4], c[i], c[(i + 1) % 4]), true));
  }
  return f.outer_bound(f.loop(edges));
}

std::string square_face(Fixture& f, const std::string& surface, bool same_sense = true) {
  return f.face({square_bound(f)}, surface, same_sense);
}

// A degree-1 B-spline patch over four corners, control point (i, j) at
// corners[2 * i + j].
std::string bilinear_patch(Fixture& f, const Vec3 (&corners)[4]) {
  std::string p[4];
  for (int i = 0; i < 4; ++i) p[i] = f.point(corners[i]);
  // The outer list runs along U and the inner along V, so p[0] and p[1] differ in V only. Each
  // direction has 2 control points of degree 1 and so needs 2 + 1 + 1 = 4 knots, given as two
  // double ones at 0 and 1.
  return f.add("IFCBSPLINESURFACEWITHKNOTS(1,1,((" + p[0] + "," + p[1] + "),(" + p[2] + "," + p[3] +
               ")),.UNSPECIFIED.,.F.,.F.,.F.,(2,2),(2,2),(0.,1.),(0.,1.),.UNSPECIFIED.)");
}

TEST(AdvancedBrep, BilinearPatchHasItsCorners) {
  const Vec3 corners[4] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0.5}};
  for (bool same_sense : {true, false}) {
    Fixture f;
    // The bound is the flat unit square, while the patch's last corner is lifted to z = 0.5.
    // Finding that corner in the mesh shows that the points come from the surface and not from the
    // loop.
    std::string face = square_face(f, bilinear_patch(f, corners), same_sense);
    auto m = mesh_body(f, f.add("IFCADVANCEDBREP(" + f.add("IFCCLOSEDSHELL((" + face + "))") + ")"));
    ASSERT_TRUE(m.has_value());
    expect_well_formed(*m, "bilinear patch");
    // Stops the test on failure, because the loops below read vertices 0 to 3 without a check.
    // Four vertices and two triangles mean that the patch was not subdivided.
    ASSERT_EQ(m->vertex_count(), 4u);
    EXPECT_EQ(m->index_count(), 6u);
    for (const Vec3& c : corners) {
      bool found = false;
      for (uint32_t i = 0; i < 4; ++i) found = found || length(position(*m, i) - c) < 1e-12;
      EXPECT_TRUE(found) << c.x << " " << c.y << " " << c.z;
    }
    // U runs along +X and V along +Y: the patch faces up unless reversed.
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(normal(*m, i).z > 0, same_sense);
  }
}

// A flat degree-1 patch over [0, 4] x [0, 4] at z = 0 with a control point
// at every whole coordinate: 4 x 4 cells. U along +X, V along +Y.
std::string flat_patch(Fixture& f) {
  std::string rows;
  for (int i = 0; i <= 4; ++i) {
    std::string row;
    for (int j = 0; j <= 4; ++j) {
      if (!row.empty()) row += ",";
      row += f.point({double(i), double(j), 0});
    }
    rows += rows.empty() ? "(" : ",(";
    rows += row + ")";
  }
  // Five control points of degree 1 need 5 + 1 + 1 = 7 knots, here 2+1+1+1+2. The knots 0 to 4
  // equal the coordinates of the control points, so the parameters (u, v) lie at the point (u, v,
  // 0) and a bound's coordinates can be read directly as parameters.
  return f.add("IFCBSPLINESURFACEWITHKNOTS(1,1,(" + rows +
               "),.UNSPECIFIED.,.F.,.F.,.F.,(2,1,1,1,2),(2,1,1,1,2),(0.,1.,2.,3.,4.),(0.,1.,2.,3.,4.),"
               ".UNSPECIFIED.)");
}

// A loop of straight edges through the points, anticlockwise from above.
std::string polygon_loop(Fixture& f, const std::vector<Vec3>& c) {
  // The vertices are written first so that neighbouring edges can share them. The winding is
  // whatever order the caller's points have.
  std::vector<std::string> v, edges;
  for (Vec3 p : c) v.push_back(f.vertex(p));
  for (size_t i = 0; i < c.size(); ++i) {
    size_t j = (i + 1) % c.size();
    edges.push_back(f.oriented(f.line_edge(v[i], v[j], c[i], c[j]), true));
  }
  return f.loop(edges);
}

// Sums the triangles' sizes without a sign: winding does not matter, and overlapping triangles
// would add up rather than cancel.
double area(const ProductMesh& m) {
  double sum = 0;
  for (size_t k = 0; k < m.indices.size(); k += 3) {
    Vec3 a = position(m, m.indices[k]), b = position(m, m.indices[k + 1]), c = position(m, m.indices[k + 2]);
    sum += length(cross(b - a, c - a)) / 2;
  }
  return sum;
}

TEST(AdvancedBrep, BSplineFacesAreTrimmedByTheirBounds) {
  const std::vector<Vec3> border{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}};
  struct Case {
    const char* name;
    std::vector<Vec3> outer;
    std::vector<Vec3> hole;  // empty: none
    // Worked out from the bounds: the rectangle is 1.5 × 3 = 4.5, the hole leaves 16 - 2 × 2 = 12
    // and the triangle is 4 × 4 / 2 = 8. The rectangle ends at x = 2.5, in the middle of a cell,
    // so a trim rounded to whole cells would miss its area.
    double area;
    Vec3 lo, hi;
  } cases[] = {
      {"its own border: the whole patch", border, {}, 16, {0, 0, 0}, {4, 4, 0}},
      {"a rectangle of the parameters", {{1, 0, 0}, {2.5, 0, 0}, {2.5, 3, 0}, {1, 3, 0}}, {}, 4.5,
       {1, 0, 0}, {2.5, 3, 0}},
      {"a hole of four cells", border, {{1, 1, 0}, {1, 3, 0}, {3, 3, 0}, {3, 1, 0}}, 12, {0, 0, 0},
       {4, 4, 0}},
      // The half-cells whose centre is inside: along the cells' diagonals
      // that is the triangle itself.
      {"a triangle", {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}}, {}, 8, {0, 0, 0}, {4, 4, 0}},
      {"bounds off the surface: the whole patch", {{0, 0, 1}, {4, 0, 1}, {4, 4, 1}}, {}, 16,
       {0, 0, 0}, {4, 4, 0}},
  };
  for (const auto& c : cases) {
    Fixture f;
    std::string surface = flat_patch(f);
    std::vector<std::string> bounds{f.outer_bound(polygon_loop(f, c.outer))};
    // The hole follows the outer bound in the list and is a plain IFCFACEBOUND, which is what sets
    // it apart from the outer one.
    if (!c.hole.empty()) bounds.push_back(f.add("IFCFACEBOUND(" + polygon_loop(f, c.hole) + ",.T.)"));
    std::string face = f.face(bounds, surface, true);
    auto m = mesh_body(f, f.add("IFCADVANCEDBREP(" + f.add("IFCCLOSEDSHELL((" + face + "))") + ")"));
    ASSERT_TRUE(m.has_value()) << c.name;
    expect_well_formed(*m, c.name);
    EXPECT_NEAR(area(*m), c.area, 1e-9) << c.name;
    // The area cannot tell where the kept part lies; the box can, and pins the rectangle to x from
    // 1 to 2.5. For the hole and the triangle the box is that of the whole patch, so there the
    // area carries the check.
    expect_box(*m, c.lo, c.hi, c.name);
  }
}

// The quarter of the unit cylinder about Z from +X to +Y, 2 high, as a
// face whose loop goes along the lower arc, up, back along the upper arc
// and down: anticlockwise seen from outside.
std::string quarter_cylinder_face(Fixture& f, const std::string& surface) {
  Vec3 c[4] = {{1, 0, 0}, {0, 1, 0}, {0, 1, 2}, {1, 0, 2}};
  std::string v[4];
  for (int i = 0; i < 4; ++i) v[i] = f.vertex(c[i]);
  std::string lower = f.add("IFCEDGECURVE(" + v[0] + "," + v[1] + "," +
                            f.add("IFCCIRCLE(" + f.placement({0, 0, 0}) + ",1.)") + ",.T.)");
  // Runs from (0,1,2) to (1,0,2), against the circle's anticlockwise direction, hence .F. With .T.
  // the edge would go the long way round, through three quarters of the circle.
  std::string upper = f.add("IFCEDGECURVE(" + v[2] + "," + v[3] + "," +
                            f.add("IFCCIRCLE(" + f.placement({0, 0, 2}) + ",1.)") + ",.F.)");
  std::string loop = f.loop({f.oriented(lower, true), f.oriented(f.line_edge(v[1], v[2], c[1], c[2]), true),
                             f.oriented(upper, true), f.oriented(f.line_edge(v[3], v[0], c[3], c[0]), true)});
  return f.face({f.outer_bound(loop)}, surface, true);
}

TEST(AdvancedBrep, RationalQuarterCylinderStaysOnItsRadius) {
  // Unit radius about the Z axis from +X to +Y, 2 high.
  Fixture f;
  // The middle weight that makes a quadratic with these control points an exact quarter circle,
  // cos 45°. Halfway along, x = (0.25 + 0.5w) / (0.5 + 0.5w) = 0.6036 / 0.8536 = 0.7071, and y is
  // the same: radius 1. With the weights ignored, both would be 0.75 and the radius 1.06.
  const double w = std::sqrt(0.5);
  std::string rows;
  // One row per control point around the arc, holding that point at z = 0 and at z = 2. U
  // therefore runs around the axis and V up, and the two points of a row share a weight.
  for (Vec3 c : {Vec3{1, 0, 0}, Vec3{1, 1, 0}, Vec3{0, 1, 0}}) {
    rows += rows.empty() ? "(" : ",(";
    rows += f.point(c) + "," + f.point(c + Vec3{0, 0, 2}) + ")";
  }
  std::string surface = f.add("IFCRATIONALBSPLINESURFACEWITHKNOTS(2,1,(" + rows +
                              "),.UNSPECIFIED.,.F.,.F.,.F.,(3,3),(2,2),(0.,1.),(0.,1.),.UNSPECIFIED.,"
                              "((1.,1.),(" + real(w) + "," + real(w) + "),(1.,1.)))");
  // Bounded by its own border.
  std::string face = quarter_cylinder_face(f, surface);
  auto m = mesh_body(f, f.add("IFCADVANCEDBREP(" + f.add("IFCCLOSEDSHELL((" + face + "))") + ")"));
  ASSERT_TRUE(m.has_value());
  expect_well_formed(*m, "quarter cylinder");
  expect_box(*m, {0, 0, 0}, {1, 1, 2}, "quarter cylinder");
  // Nine points around times two up. Eight segments are a quarter of the 32 a turn that apply when
  // no length unit is in force.
  EXPECT_EQ(m->vertex_count(), 18u) << "8 segments for a quarter turn, 1 up";
  auto radius = [](Vec3 p) { return std::sqrt(p.x * p.x + p.y * p.y); };
  for (uint32_t i = 0; i < m->vertex_count(); ++i) {
    EXPECT_NEAR(radius(position(*m, i)), 1.0, 1e-12);
    // Facing away from the axis, the way U x V points.
    Vec3 p = position(*m, i);
    EXPECT_GT(dot(normal(*m, i), Vec3{p.x, p.y, 0}), 0.99);
  }
  // Between the points the chords stay within the circles' tolerance.
  for (size_t k = 0; k < m->indices.size(); k += 3) {
    for (int e = 0; e < 3; ++e) {
      Vec3 a = position(*m, m->indices[k + e]), b = position(*m, m->indices[k + (e + 1) % 3]);
      // Edges that change height are skipped; the level ones are the chords of the two rims.
      if (std::fabs(a.z - b.z) > 1e-9) continue;
      // A chord of 1/32 turn has its middle at cos(pi / 32) = 0.995 from the axis. With half as
      // many segments it would be cos(pi / 16) = 0.981 and fail.
      EXPECT_GT(radius((a + b) * 0.5), 0.99);
    }
  }
}

// A face on the cylinder of radius 1 about the Z axis, bounded by arcs of
// circles at z = 0 and z = 2 from angle 0 to pi, and the lines between
// their ends.
std::string half_cylinder_face(Fixture& f, bool same_sense) {
  std::string surface = f.add("IFCCYLINDRICALSURFACE(" + f.placement({0, 0, 0}) + ",1.)");
  Vec3 c[4] = {{1, 0, 0}, {-1, 0, 0}, {-1, 0, 2}, {1, 0, 2}};
  std::string v[4];
  for (int i = 0; i < 4; ++i) v[i] = f.vertex(c[i]);
  std::string bottom = f.add("IFCCIRCLE(" + f.placement({0, 0, 0}) + ",1.)");
  std::string top = f.add("IFCCIRCLE(" + f.placement({0, 0, 2}) + ",1.)");
  std::string lower = f.add("IFCEDGECURVE(" + v[0] + "," + v[1] + "," + bottom + ",.T.)");
  // The upper arc is written from its other end, along the circle.
  std::string upper = f.add("IFCEDGECURVE(" + v[3] + "," + v[2] + "," + top + ",.T.)");
  // The loop must visit v[0], v[1], v[2], v[3] in turn. The upper edge was written from v[3] to
  // v[2], so it is walked backwards here; the quarter cylinder gets the same effect through the
  // edge curve's own flag.
  std::string loop = f.loop({f.oriented(lower, true),
                             f.oriented(f.line_edge(v[1], v[2], c[1], c[2]), true),
                             f.oriented(upper, false),
                             f.oriented(f.line_edge(v[3], v[0], c[3], c[0]), true)});
  return f.face({f.outer_bound(loop)}, surface, same_sense);
}

TEST(AdvancedBrep, CylindricalFaceCoversTheRangeOfItsBounds) {
  for (bool same_sense : {true, false}) {
    Fixture f;
    std::string face = half_cylinder_face(f, same_sense);
    auto m = mesh_body(f, f.add("IFCADVANCEDBREP(" + f.add("IFCCLOSEDSHELL((" + face + "))") + ")"));
    ASSERT_TRUE(m.has_value());
    expect_well_formed(*m, "half cylinder");
    // The arcs end at (1,0) and (-1,0), which alone would fit either half of the cylinder. A box
    // with y from 0 to 1 shows that the half the arcs pass through was taken.
    expect_box(*m, {-1, 0, 0}, {1, 1, 2}, "half cylinder");
    // 17 points around times two up.
    EXPECT_EQ(m->vertex_count(), 34u) << "16 segments for half a turn";
    for (uint32_t i = 0; i < m->vertex_count(); ++i) {
      Vec3 p = position(*m, i);
      EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y), 1.0, 1e-12);
      // At radius 1 the vector (x, y, 0) points straight away from the axis, so the sign of the
      // dot product tells outside from inside. SameSense false must turn the normals towards the
      // axis.
      EXPECT_EQ(dot(normal(*m, i), Vec3{p.x, p.y, 0}) > 0, same_sense);
    }
  }
}

TEST(AdvancedBrep, CylindricalFaceBetweenTwoWholeCircles) {
  Fixture f;
  std::string surface = f.add("IFCCYLINDRICALSURFACE(" + f.placement({0, 0, 0}) + ",1.)");
  std::vector<std::string> bounds;
  for (double z : {0.0, 3.0}) {
    std::string v = f.vertex({1, 0, z});
    std::string circle = f.add("IFCCIRCLE(" + f.placement({0, 0, z}) + ",1.)");
    // An edge with the same vertex at both ends stands for the whole circle, not for an edge of no
    // length. The upper rim is walked backwards, so that both bounds keep the side wall on their
    // left seen from outside.
    std::string loop = f.loop({f.oriented(f.add("IFCEDGECURVE(" + v + "," + v + "," + circle + ",.T.)"), z == 0)});
    bounds.push_back(f.add((z == 0 ? "IFCFACEOUTERBOUND(" : "IFCFACEBOUND(") + loop + ",.T.)"));
  }
  std::string face = f.face(bounds, surface, true);
  auto m = mesh_body(f, f.add("IFCADVANCEDBREP(" + f.add("IFCCLOSEDSHELL((" + face + "))") + ")"));
  ASSERT_TRUE(m.has_value());
  expect_well_formed(*m, "whole cylinder");
  expect_box(*m, {-1, -1, 0}, {1, 1, 3}, "whole cylinder");
  // 32 quads of two triangles, three indices each. Only the side wall is meshed, so the result is
  // open at both ends and is not checked for closure.
  EXPECT_EQ(m->index_count(), 3u * 64) << "32 segments around";
}

TEST(AdvancedBrep, CylinderOfTwoDiscsAndASideCloses) {
  // Radius 1, 2 high, its rims' vertex at 30 degrees: the side's grid must
  // start where the rims' arcs do.
  Fixture f;
  // The rims start at 30 degrees, which is no multiple of the 11.25 degrees that a step takes at
  // 32 a turn. A side grid counted from angle 0 would put its points between those of the discs
  // and leave the seams open.
  const double c30 = std::sqrt(3.0) / 2;
  std::string loops[2];
  for (int i = 0; i < 2; ++i) {
    double z = 2.0 * i;
    std::string v = f.vertex({c30, 0.5, z});
    std::string circle = f.add("IFCCIRCLE(" + f.placement({0, 0, z}) + ",1.)");
    loops[i] = f.loop({f.oriented(f.add("IFCEDGECURVE(" + v + "," + v + "," + circle + ",.T.)"), true)});
  }
  // The loop runs anticlockwise from above and the plane points up, so SameSense false is what
  // makes the bottom disc face down.
  std::string bottom = f.face({f.outer_bound(loops[0])},
                              f.add("IFCPLANE(" + f.placement({0, 0, 0}) + ")"), false);
  std::string top = f.face({f.outer_bound(loops[1])}, f.add("IFCPLANE(" + f.placement({0, 0, 2}) + ")"), true);
  // Reuses the loops of the two discs, so the side and the discs are bounded by the very same
  // edges. The upper loop goes anticlockwise from above, as the top disc needs it, and .F.
  // reverses it for the side.
  std::string side = f.face({f.outer_bound(loops[0]), f.add("IFCFACEBOUND(" + loops[1] + ",.F.)")},
                            f.add("IFCCYLINDRICALSURFACE(" + f.placement({0, 0, 0}) + ",1.)"), true);
  std::string brep = f.add("IFCADVANCEDBREP(" + f.add("IFCCLOSEDSHELL((" + join({bottom, top, side}) + "))") + ")");
  // Also through a map that mirrors it through the origin: still outwards.
  std::string map = f.add("IFCREPRESENTATIONMAP(#2," +
                          f.add("IFCSHAPEREPRESENTATION($,'Body','AdvancedBrep',(" + brep + "))") + ")");
  // The scale of -1 takes each point p to -p, which reverses every triangle's winding as seen from
  // outside. The volume below must still come out positive, so the windings have to be turned
  // back.
  std::string mirrored =
      f.add("IFCMAPPEDITEM(" + map + "," + f.add("IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#1,-1.,$)") + ")");
  // Without a length unit, and the radius of 1 as a millimetre and a metre:
  // the discs' rims and the side's grid are split alike whatever the count.
  for (auto [mm_per_unit, n] : kUnitCounts) {
    // Made before the meshing below and kept for the whole round, so that both the brep and its
    // mirrored copy are split at this row's count.
    ArcTolerance unit(mm_per_unit);
    for (const std::string& item : {brep, mirrored}) {
      std::string label = item + " at " + std::to_string(n) + " a turn";
      auto m = mesh_body(f, item);
      ASSERT_TRUE(m.has_value()) << label;
      expect_well_formed(*m, label);
      expect_closed(*m, label);
      // A prism of height 2 over the n-gon. At 8 a turn that is 2 × 2.828 = 5.657, well short of
      // the true cylinder's 6.283, so the tight tolerance also proves the segment count.
      EXPECT_NEAR(volume(*m), 2 * ngon_area(n), 1e-9) << label;
    }
  }
}

TEST(AdvancedBrep, SweptSurfacesFollowTheirFacesLoops) {
  struct Case {
    const char* name;
    std::string surface;  // #4000, with the curve #4001 and the position #2
    size_t vertices;
  } cases[] = {
      {"extrusion of the arc", "#4000=IFCSURFACEOFLINEAREXTRUSION(#4002,#2,#4003,2.);#4003=IFCDIRECTION((0.,0.,1.));",
       9 * 2},
      {"extrusion without a position", "#4000=IFCSURFACEOFLINEAREXTRUSION(#4002,$,#4003,2.);#4003=IFCDIRECTION((0.,0.,1.));",
       9 * 2},
      {"revolution of the side line", "#4000=IFCSURFACEOFREVOLUTION(#4004,#2,#4005);#4005=IFCAXIS1PLACEMENT(#1,$);",
       2 * 9},
  };
  // #4001 is a whole circle, so both extruded surfaces go all the way round, and the revolved one
  // turns a vertical line at x = 1 about Z. The expected quarter can therefore only come from the
  // face's loop.
  const std::string curves =
      "#4001=IFCCIRCLE(#2,1.);#4002=IFCARBITRARYOPENPROFILEDEF(.CURVE.,$,#4001);"
      "#4006=IFCCARTESIANPOINT((1.,0.,0.));#4007=IFCCARTESIANPOINT((1.,0.,2.));"
      "#4008=IFCPOLYLINE((#4006,#4007));#4004=IFCARBITRARYOPENPROFILEDEF(.CURVE.,$,#4008);";
  for (const auto& c : cases) {
    Fixture f;
    f.data += curves + c.surface;
    std::string face = quarter_cylinder_face(f, "#4000");
    auto m = mesh_body(f, f.add("IFCADVANCEDBREP(" + f.add("IFCCLOSEDSHELL((" + face + "))") + ")"));
    ASSERT_TRUE(m.has_value()) << c.name;
    expect_well_formed(*m, c.name);
    expect_box(*m, {0, 0, 0}, {1, 1, 2}, c.name);
    EXPECT_EQ(m->vertex_count(), c.vertices) << c.name;
    for (uint32_t i = 0; i < m->vertex_count(); ++i) {
      Vec3 p = position(*m, i);
      EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y), 1.0, 1e-12) << c.name;
      EXPECT_GT(dot(normal(*m, i), Vec3{p.x, p.y, 0}), 0.99) << c.name;
    }
  }
}

TEST(AdvancedBrep, CylinderCutAtASlantCloses) {
  // The unit cylinder from z = 0 up to the plane z = 2 + x: a disc below,
  // an ellipse above, the side between them following the ellipse.
  Fixture f;
  // The upper vertex lies on the slanted plane: at x = 1, z = 2 + 1 = 3.
  std::string low = f.vertex({1, 0, 0}), high = f.vertex({1, 0, 3});
  std::string circle = f.add("IFCCIRCLE(" + f.placement({0, 0, 0}) + ",1.)");
  // The long axis runs along (1,0,1) with length sqrt(2), so from the centre (0,0,2) it ends at
  // (1,0,3), the upper vertex. The short axis is Y with length 1. A point at parameter t is (cos
  // t, sin t, 2 + cos t), right above the circle's point at angle t, so equal splits of both rims
  // line up vertically.
  std::string ellipse =
      f.add("IFCELLIPSE(" + f.placement({0, 0, 2}, {-1, 0, 1}, {1, 0, 1}) + "," + real(std::sqrt(2.0)) + ",1.)");
  std::string rim_low = f.loop({f.oriented(f.add("IFCEDGECURVE(" + low + "," + low + "," + circle + ",.T.)"), true)});
  std::string rim_high = f.loop({f.oriented(f.add("IFCEDGECURVE(" + high + "," + high + "," + ellipse + ",.T.)"), true)});
  std::string bottom = f.face({f.outer_bound(rim_low)}, f.add("IFCPLANE(" + f.placement({0, 0, 0}, {0, 0, -1}) + ")"), true);
  std::string top = f.face({f.outer_bound(rim_high)},
                           f.add("IFCPLANE(" + f.placement({0, 0, 2}, {-1, 0, 1}, {1, 0, 1}) + ")"), true);
  // Both rims are shared with the flat faces; the upper one is reversed because the top face
  // already walks it anticlockwise from above.
  std::string side = f.face({f.outer_bound(rim_low), f.add("IFCFACEBOUND(" + rim_high + ",.F.)")},
                            f.add("IFCCYLINDRICALSURFACE(" + f.placement({0, 0, 0}) + ",1.)"), true);
  std::string brep = f.add("IFCADVANCEDBREP(" + f.add("IFCCLOSEDSHELL((" + join({bottom, top, side}) + "))") + ")");
  // The ellipse's larger radius sets the count of every arc of the solid:
  // 120 a turn for sqrt(2) m where the cylinder alone would take 100.
  for (auto [mm_per_unit, n] : {std::pair{0.0, 32}, {1.0, 8}, {1000.0, 120}}) {
    ArcTolerance unit(mm_per_unit);
    std::string label = "slanted cylinder at " + std::to_string(n) + " a turn";
    auto m = mesh_body(f, brep);
    ASSERT_TRUE(m.has_value()) << label;
    expect_well_formed(*m, label);
    expect_closed(*m, label);
    expect_box(*m, {-1, -1, 0}, {1, 1, 3}, label);
    // The height is 2 + x, and x averages to 0 over an n-gon centred on the axis, so the slanted
    // solid has the volume of a straight prism 2 high.
    EXPECT_NEAR(volume(*m), 2 * ngon_area(n), 1e-9) << label;
  }
}

TEST(AdvancedBrep, HemispheresOnADiscClose) {
  // The unit sphere's half above or below the equator, bounded by the
  // equator's circle, and the disc that closes it; the way the circle runs
  // tells which half the face is.
  for (bool upper : {true, false}) {
    const char* name = upper ? "upper half" : "lower half";
    Fixture f;
    std::string v = f.vertex({1, 0, 0});
    std::string circle = f.add("IFCCIRCLE(" + f.placement({0, 0, 0}) + ",1.)");
    std::string edge = f.add("IFCEDGECURVE(" + v + "," + v + "," + circle + ",.T.)");
    // Seen from outside, a face lies to the left of its loop. Walking the equator anticlockwise
    // from above leaves the upper half on the left; walking it backwards leaves the lower half.
    std::string dome = f.face({f.outer_bound(f.loop({f.oriented(edge, upper)}))},
                              f.add("IFCSPHERICALSURFACE(" + f.placement({0, 0, 0}) + ",1.)"), true);
    // The disc walks the same edge the opposite way, and its plane points away from the dome: down
    // under the upper half, up over the lower one.
    std::string disc = f.face({f.outer_bound(f.loop({f.oriented(edge, !upper)}))},
                              f.add("IFCPLANE(" + f.placement({0, 0, 0}, {0, 0, upper ? -1.0 : 1.0}) + ")"), true);
    std::string brep = f.add("IFCADVANCEDBREP(" + f.add("IFCCLOSEDSHELL((" + join({dome, disc}) + "))") + ")");
    for (auto [mm_per_unit, n] : kUnitCounts) {
      ArcTolerance unit(mm_per_unit);
      std::string label = std::string(name) + " at " + std::to_string(n) + " a turn";
      auto m = mesh_body(f, brep);
      ASSERT_TRUE(m.has_value()) << label;
      expect_well_formed(*m, label);
      expect_closed(*m, label);
      expect_box(*m, {-1, -1, upper ? 0.0 : -1.0}, {1, 1, upper ? 1.0 : 0.0}, label);
      // The points lie on the sphere and the facets cut inside it, so the mesh must stay below the
      // true half ball of 2.094.
      EXPECT_LT(volume(*m), 2 * kPi / 3) << label;
      // Facets a longitude step wide and a latitude step high stand within
      // cos(pi / n)^2 of the centre.
      EXPECT_GT(volume(*m), std::pow(std::cos(kPi / n), 6) * 2 * kPi / 3) << label;
    }
  }
}

// A topology representation holding `items`.
std::string topology(const std::string& items) {
  return "#97=IFCTOPOLOGYREPRESENTATION($,'Reference','Face',(" + items + "));";
}

TEST(Topology, FacesOfATopologyRepresentationAreDrawn) {
  Fixture f;
  std::string plane = f.add("IFCPLANE(" + f.placement({0, 0, 0}) + ")");
  // The same bound serves three faces. They all stand in the fixture's text at once, but a case
  // meshes just the items that its own representation names.
  std::string bound = square_bound(f);
  std::string face = f.face({bound}, plane, true);
  std::string surface_face = f.face({bound}, plane, true, "IFCFACESURFACE");
  // A plain face bounded by edges, on no surface: flat, so drawn.
  std::string plain = f.add("IFCFACE((" + bound + "))");
  std::string set = f.add("IFCCONNECTEDFACESET((" + face + "))");
  std::string edge_only = f.add("IFCEDGE(" + f.vertex({0, 0, 0}) + "," + f.vertex({1, 0, 0}) + ")");
  std::string vertex_only = f.vertex({5, 5, 5});
  const std::string curve = "#90=IFCPOLYLINE((#1,#1));";
  struct Case {
    const char* name;
    // The order of `representations` matters in the last case: the topology comes first and the
    // body's only item is an edge, which draws nothing. Still nothing may be drawn, so it is the
    // presence of a body that rules the face out, not its position or its result.
    std::string data, representations;
    size_t vertices;  // 0: not drawn
  } cases[] = {
      {"an advanced face", topology(face), "#97", 4},
      {"a face surface", topology(surface_face), "#97", 4},
      {"a connected face set", topology(set), "#97", 4},
      {"a plain face with edge loops", topology(plain), "#97", 4},
      {"edges and vertices draw nothing", topology(edge_only + "," + vertex_only), "#97", 0},
      {"beside a shape representation without a body",
       topology(face) + curve + "#96=IFCSHAPEREPRESENTATION($,'Axis','Curve3D',(#90));", "#96,#97", 4},
      {"not when there is a body",
       topology(face) + "#96=IFCSHAPEREPRESENTATION($,'Body','AdvancedBrep',(" + edge_only + "));",
       "#97,#96", 0},
  };
  for (const auto& c : cases) {
    auto m = mesh_representations(f.data + c.data, c.representations);
    ASSERT_EQ(m.has_value(), c.vertices != 0) << c.name;
    if (!m) continue;
    expect_well_formed(*m, c.name);
    EXPECT_EQ(m->vertex_count(), c.vertices) << c.name;
    // The plain face has no surface to take a normal from, so its +Z has to come from the
    // anticlockwise loop. The others lie on a plane that points up.
    for (uint32_t i = 0; i < m->vertex_count(); ++i) EXPECT_EQ(normal(*m, i).z, 1.0f) << c.name;
  }
}

TEST(AdvancedBrep, FacesThatCannotBeReadAreSkipped) {
  // Each case defines the face #5000 next to a good square face in one
  // closed shell; only the good face may be drawn.
  struct Case {
    // The B-spline cases vary a patch of 2 × 2 control points and degree 1, which needs 4 knots in
    // each direction. The first gives 2 + 1 = 3. The degree-2 case has 3 + 2 = 5, the right number
    // for its degree, so there it is the degree itself that must be refused.
    const char* name;
    std::string surface;  // a surface entity, numbered #4000
  } cases[] = {
      {"knots that do not fit the control points",
       "#4000=IFCBSPLINESURFACEWITHKNOTS(1,1,((#4001,#4002),(#4003,#4004)),.UNSPECIFIED.,.F.,.F.,.F.,"
       "(2,1),(2,2),(0.,1.),(0.,1.),.UNSPECIFIED.);"},
      {"multiplicities that do not fit the knots",
       "#4000=IFCBSPLINESURFACEWITHKNOTS(1,1,((#4001,#4002),(#4003,#4004)),.UNSPECIFIED.,.F.,.F.,.F.,"
       "(2,2,1),(2,2),(0.,1.),(0.,1.),.UNSPECIFIED.);"},
      {"decreasing knots",
       "#4000=IFCBSPLINESURFACEWITHKNOTS(1,1,((#4001,#4002),(#4003,#4004)),.UNSPECIFIED.,.F.,.F.,.F.,"
       "(2,2),(2,2),(1.,0.),(0.,1.),.UNSPECIFIED.);"},
      {"an empty domain",
       "#4000=IFCBSPLINESURFACEWITHKNOTS(1,1,((#4001,#4002),(#4003,#4004)),.UNSPECIFIED.,.F.,.F.,.F.,"
       "(2,2),(2,2),(1.,1.),(0.,1.),.UNSPECIFIED.);"},
      {"degree 0",
       "#4000=IFCBSPLINESURFACEWITHKNOTS(0,1,((#4001,#4002),(#4003,#4004)),.UNSPECIFIED.,.F.,.F.,.F.,"
       "(2),(2,2),(0.,1.),(0.,1.),.UNSPECIFIED.);"},
      {"a degree above the control points",
       "#4000=IFCBSPLINESURFACEWITHKNOTS(2,1,((#4001,#4002),(#4003,#4004)),.UNSPECIFIED.,.F.,.F.,.F.,"
       "(3,2),(2,2),(0.,1.),(0.,1.),.UNSPECIFIED.);"},
      {"rows of different lengths",
       "#4000=IFCBSPLINESURFACEWITHKNOTS(1,1,((#4001,#4002),(#4003)),.UNSPECIFIED.,.F.,.F.,.F.,"
       "(2,2),(2,2),(0.,1.),(0.,1.),.UNSPECIFIED.);"},
      {"a missing control point",
       "#4000=IFCBSPLINESURFACEWITHKNOTS(1,1,((#4001,#4002),(#4003,#4999)),.UNSPECIFIED.,.F.,.F.,.F.,"
       "(2,2),(2,2),(0.,1.),(0.,1.),.UNSPECIFIED.);"},
      {"weights not finite",
       "#4000=IFCRATIONALBSPLINESURFACEWITHKNOTS(1,1,((#4001,#4002),(#4003,#4004)),.UNSPECIFIED.,.F.,.F.,"
       ".F.,(2,2),(2,2),(0.,1.),(0.,1.),.UNSPECIFIED.,((1.,1.E999),(1.,1.)));"},
      {"a zero weight",
       "#4000=IFCRATIONALBSPLINESURFACEWITHKNOTS(1,1,((#4001,#4002),(#4003,#4004)),.UNSPECIFIED.,.F.,.F.,"
       ".F.,(2,2),(2,2),(0.,1.),(0.,1.),.UNSPECIFIED.,((1.,0.),(1.,1.)));"},
      {"too few weights",
       "#4000=IFCRATIONALBSPLINESURFACEWITHKNOTS(1,1,((#4001,#4002),(#4003,#4004)),.UNSPECIFIED.,.F.,.F.,"
       ".F.,(2,2),(2,2),(0.,1.),(0.,1.),.UNSPECIFIED.,((1.,1.)));"},
      {"a cylinder of radius 0", "#4000=IFCCYLINDRICALSURFACE(#2,0.);"},
      {"a cylinder of negative radius", "#4000=IFCCYLINDRICALSURFACE(#2,-1.);"},
      {"a curved surface of a kind not drawn, under a square bent out of its plane",
       "#4000=IFCTOROIDALSURFACE(#2,2.,1.);"},
  };
  // Placed at z = 5, away from the good face at z = 0. #4999 is deliberately not defined here.
  const std::string points =
      "#4001=IFCCARTESIANPOINT((0.,0.,5.));#4002=IFCCARTESIANPOINT((0.,1.,5.));"
      "#4003=IFCCARTESIANPOINT((1.,0.,5.));#4004=IFCCARTESIANPOINT((1.,1.,5.));";
  for (const auto& c : cases) {
    Fixture f;
    std::string good = square_face(f, f.add("IFCPLANE(" + f.placement({0, 0, 0}) + ")"));
    // The bad face's bound: a square bent out of its plane.
    Vec3 k[4] = {{0, 0, 5}, {1, 0, 5}, {1, 1, 6}, {0, 1, 5}};
    std::string v[4];
    for (int i = 0; i < 4; ++i) v[i] = f.vertex(k[i]);
    std::vector<std::string> edges;
    for (int i = 0; i < 4; ++i) edges.push_back(f.oriented(f.line_edge(v[i], v[(i + 1) % 4], k[i], k[(i + 1) % 4]), true));
    // The corner at z = 6 takes the loop out of any one plane, so this face cannot pass as a flat
    // polygon when its surface fails.
    std::string bad = f.face({f.outer_bound(f.loop(edges))}, "#4000", true);
    f.data += points + c.surface;
    auto m = mesh_body(f, f.add("IFCADVANCEDBREP(" + f.add("IFCCLOSEDSHELL((" + good + "," + bad + "))") + ")"));
    ASSERT_TRUE(m.has_value()) << c.name;
    EXPECT_EQ(m->vertex_count(), 4u) << c.name;
    // Four vertices alone could also be the bad face drawn in place of the good one; a top at z =
    // 0 shows that it is the good one.
    EXPECT_NEAR(box(*m).max.z, 0, 1e-12) << c.name;
  }
}

TEST(AdvancedBrep, BrokenEdgesSkipTheirFace) {
  struct Case {
    const char* name;
    // Written by hand because the fixture's helpers cannot produce these broken loops. The text
    // must define #4100, which the bad face refers to before it is appended.
    std::string loop;  // the loop #4100 of the face
  } cases[] = {
      {"an edge without vertices", "#4101=IFCEDGECURVE($,$,$,.T.);#4100=IFCEDGELOOP((#4101));"},
      {"an oriented edge of nothing", "#4101=IFCORIENTEDEDGE(*,*,#4999,.T.);#4100=IFCEDGELOOP((#4101));"},
      {"a loop of one vertex", "#4100=IFCVERTEXLOOP(#4102);#4102=IFCVERTEXPOINT(#1);"},
      {"an empty edge loop", "#4100=IFCEDGELOOP(());"},
      {"a circle of radius 0 between coincident vertices: a single point",
       "#4102=IFCVERTEXPOINT(#1);#4103=IFCCIRCLE(#2,0.);#4101=IFCEDGECURVE(#4102,#4102,#4103,.T.);"
       "#4100=IFCEDGELOOP((#4101));"},
  };
  for (const auto& c : cases) {
    Fixture f;
    std::string plane = f.add("IFCPLANE(" + f.placement({0, 0, 0}) + ")");
    std::string good = square_face(f, plane);
    std::string bad = f.face({f.outer_bound("#4100")}, plane, true);
    f.data += c.loop;
    auto m = mesh_body(f, f.add("IFCADVANCEDBREP(" + f.add("IFCCLOSEDSHELL((" + good + "," + bad + "))") + ")"));
    ASSERT_TRUE(m.has_value()) << c.name;
    // The bad faces would lie at z = 0 as well, so the count is what shows that nothing was added
    // to the good square.
    EXPECT_EQ(m->vertex_count(), 4u) << c.name;
  }
}

TEST(AdvancedBrep, EdgeCurvesAreFollowed) {
  // A unit square at z = 0 whose lower edge, from (0, 0) to (1, 0), runs on
  // the curve #4000 (points #4001 at (0, 0), #4002 at (1, 0), #4003 at
  // (0.5, -0.5)), the other three straight.
  const double half_disc = 8 * 0.25 * std::sin(kPi / 16);  // half the 32-gon of radius 0.5
  struct Case {
    const char* name;
    // A curve that cannot be used gives a straight edge between the vertices, and the face is
    // still drawn. This differs from a surface that cannot be used, which loses its face.
    std::string curve;
    // Whether the curve runs from (0, 0) to (1, 0) like its edge. The two half-circle rows have
    // identical curves and differ only here, and the arc moves from below the edge to above it:
    // the edge's vertices and this flag pick the side.
    bool same_sense;
    // The four corners plus the points strictly inside the curve: 4 + 1 for the polyline, and 4 +
    // 15 for the 16 segments of a half circle.
    size_t vertices;
    // The polyline's dip adds a triangle of base 1 and height 0.5, so 1.25. The half circle adds
    // or removes half_disc, about 0.390.
    double area;
  } cases[] = {
      {"line", "#4000=IFCLINE(#4001,#4004);#4004=IFCVECTOR(#4005,1.);#4005=IFCDIRECTION((1.,0.,0.));", true,
       4, 1},
      {"polyline", "#4000=IFCPOLYLINE((#4001,#4003,#4002));", true, 5, 1.25},
      {"polyline written the other way", "#4000=IFCPOLYLINE((#4002,#4003,#4001));", false, 5, 1.25},
      {"degree-1 B-spline",
       "#4000=IFCBSPLINECURVEWITHKNOTS(1,(#4001,#4003,#4002),.UNSPECIFIED.,.F.,.F.,(2,1,2),(0.,1.,2.),"
       ".UNSPECIFIED.);",
       true, 5, 1.25},
      {"B-spline with a zero weight: straight",
       "#4000=IFCRATIONALBSPLINECURVEWITHKNOTS(1,(#4001,#4003,#4002),.UNSPECIFIED.,.F.,.F.,(2,1,2),"
       "(0.,1.,2.),.UNSPECIFIED.,(1.,0.,1.));",
       true, 4, 1},
      {"B-spline with knots that do not fit: straight",
       "#4000=IFCBSPLINECURVEWITHKNOTS(1,(#4001,#4003,#4002),.UNSPECIFIED.,.F.,.F.,(2,2),(0.,1.),"
       ".UNSPECIFIED.);",
       true, 4, 1},
      {"half circle below, anticlockwise from (0, 0)",
       "#4000=IFCTRIMMEDCURVE(#4006,(#4001),(#4002),.T.,.CARTESIAN.);#4006=IFCCIRCLE(#4007,0.5);"
       "#4007=IFCAXIS2PLACEMENT2D(#4008,$);#4008=IFCCARTESIANPOINT((0.5,0.));",
       true, 19, 1 + half_disc},
      {"half circle above, clockwise from (0, 0)",
       "#4000=IFCTRIMMEDCURVE(#4006,(#4001),(#4002),.T.,.CARTESIAN.);#4006=IFCCIRCLE(#4007,0.5);"
       "#4007=IFCAXIS2PLACEMENT2D(#4008,$);#4008=IFCCARTESIANPOINT((0.5,0.));",
       false, 19, 1 - half_disc},
      {"a curve of a kind not followed: straight", "#4000=IFCOFFSETCURVE2D(#4001,1.,.F.);", true, 4, 1},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.data += "#4001=IFCCARTESIANPOINT((0.,0.,0.));#4002=IFCCARTESIANPOINT((1.,0.,0.));"
              "#4003=IFCCARTESIANPOINT((0.5,-0.5,0.));" + c.curve;
    Vec3 k[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    std::string v[4];
    for (int i = 0; i < 4; ++i) v[i] = f.vertex(k[i]);
    // The edge runs from v[0] to v[1] in every case; only the curve's direction against it varies.
    std::string lower = f.add("IFCEDGECURVE(" + v[0] + "," + v[1] + ",#4000," + (c.same_sense ? ".T.)" : ".F.)"));
    std::vector<std::string> edges{f.oriented(lower, true)};
    for (int i = 1; i < 4; ++i) edges.push_back(f.oriented(f.line_edge(v[i], v[(i + 1) % 4], k[i], k[(i + 1) % 4]), true));
    std::string face = f.face({f.outer_bound(f.loop(edges))}, f.add("IFCPLANE(" + f.placement({0, 0, 0}) + ")"), true);
    auto m = mesh_body(f, f.add("IFCADVANCEDBREP(" + f.add("IFCCLOSEDSHELL((" + face + "))") + ")"));
    ASSERT_TRUE(m.has_value()) << c.name;
    expect_well_formed(*m, c.name);
    // The curve's ends coincide with the square's corners, so an exact count also shows that they
    // are not entered twice.
    EXPECT_EQ(m->vertex_count(), c.vertices) << c.name;
    EXPECT_NEAR(area(*m), c.area, 1e-9) << c.name;
  }
}

}  // namespace
}  // namespace quarnix::geometry
