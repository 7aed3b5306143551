// CSG solids and their primitives as closed, flat-shaded triangle meshes.
//
// Every primitive is built in its Position's frame:
// - block: the box from the origin along +X, +Y and +Z by its three lengths;
// - rectangular pyramid: the XLength x YLength base from the origin along +X
//   and +Y, the apex at Height above the base's centre;
// - right circular cone: the base circle about the origin in the XY plane,
//   the apex at Height on +Z;
// - right circular cylinder: the bottom circle about the origin, the top one
//   at Height on +Z (the origin is the centre of one end, not of the solid);
// - sphere: about the origin.
// Circles have as many points as a turn of their radius takes
// (arc_segments_per_turn), spheres that many facets round and half as many
// bands from pole to pole. The polygons stand inside the round surfaces, so
// volumes come out a little below the exact ones (at the default 32 a turn
// about 0.6 % for a cylinder, 1.6 % for a sphere). Lengths that are not
// positive finite numbers draw nothing.
#include <algorithm>
#include <cmath>
#include <vector>

#include "geometry/reuse.h"
#include "geometry/internal.h"
#include "geometry/items.h"
#include "geometry/mesher.h"
#include "geometry/polygon.h"
#include "geometry/surface.h"
#include "geometry/trig.h"

namespace quarnix::geometry {

namespace {

// A CSG solid's tree is reached through mesh_item; this bounds its depth
// together with the boolean results inside it.
constexpr int kMaxCsgDepth = 31;

// The polygons of a primitive in its own frame, each counter-clockwise seen
// from outside.
using Faces = std::vector<Polygon>;

std::optional<double> positive_length(const spf::SpfModel& model, const spf::Entity& e, size_t i) {
  auto d = read_number(model, model.param(e, i));
  if (!d || !(*d > 0) || !std::isfinite(*d)) return std::nullopt;
  return d;
}

// The unit circle's points for a circle of `radius`, as many as a turn of
// it takes (at least 8, a multiple of 4).
std::vector<SinCos> ring(double radius) {
  int n = arc_segments_per_turn(radius);
  std::vector<SinCos> out(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) out[static_cast<size_t>(i)] = portable_sincos(2 * kPi * i / n);
  return out;
}

Polygon circle(double radius, double z) {
  Polygon out;
  for (const SinCos& sc : ring(radius)) out.push_back({radius * sc.cos, radius * sc.sin, z});
  return out;
}

Polygon reversed(Polygon p) {
  std::reverse(p.begin(), p.end());
  return p;
}

Faces block(double x, double y, double z) {
  // Corner c has bit 0 for x, bit 1 for y, bit 2 for z.
  auto at = [&](int c) { return Vec3{c & 1 ? x : 0, c & 2 ? y : 0, c & 4 ? z : 0}; };
  const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                           {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  Faces out;
  for (const auto& f : faces) out.push_back({at(f[0]), at(f[1]), at(f[2]), at(f[3])});
  return out;
}

Faces pyramid(double x, double y, double height) {
  Polygon base{{0, 0, 0}, {x, 0, 0}, {x, y, 0}, {0, y, 0}};
  Vec3 apex{x / 2, y / 2, height};
  Faces out{reversed(base)};
  for (size_t i = 0; i < 4; ++i) out.push_back({base[i], base[(i + 1) % 4], apex});
  return out;
}

Faces cone(double radius, double height) {
  Polygon base = circle(radius, 0);
  Vec3 apex{0, 0, height};
  Faces out{reversed(base)};
  for (size_t i = 0; i < base.size(); ++i) out.push_back({base[i], base[(i + 1) % base.size()], apex});
  return out;
}

Faces cylinder(double radius, double height) {
  Polygon bottom = circle(radius, 0), top = circle(radius, height);
  Faces out{reversed(bottom), top};
  for (size_t i = 0; i < bottom.size(); ++i) {
    size_t j = (i + 1) % bottom.size();
    out.push_back({bottom[i], bottom[j], top[j], top[i]});
  }
  return out;
}

Faces sphere(double radius) {
  // Meridians are arcs of the same radius as the equator: half a turn of
  // them from pole to pole.
  const std::vector<SinCos> around_points = ring(radius);
  const int points_round = static_cast<int>(around_points.size());
  const int bands = points_round / 2;
  // Band edges from the north pole (0) to the south pole (bands).
  std::vector<SinCos> latitude(static_cast<size_t>(bands) + 1);
  for (int i = 0; i <= bands; ++i) latitude[i] = portable_sincos(kPi * i / bands);
  latitude[0] = {0, 1};
  latitude[bands] = {0, -1};
  auto at = [&](int band, int j) {
    const SinCos& around = around_points[static_cast<size_t>(j % points_round)];
    double r = radius * latitude[band].sin;
    return Vec3{r * around.cos, r * around.sin, radius * latitude[band].cos};
  };
  Faces out;
  for (int i = 0; i < bands; ++i) {
    for (int j = 0; j < points_round; ++j) {
      if (i == 0) {
        out.push_back({at(0, 0), at(1, j), at(1, j + 1)});
      } else if (i + 1 == bands) {
        out.push_back({at(i, j), at(bands, 0), at(i, j + 1)});
      } else {
        out.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
      }
    }
  }
  return out;
}

// The primitive's faces in its frame; nullopt for other types or bad sizes.
std::optional<Faces> primitive_faces(const spf::SpfModel& model, const spf::Entity& e) {
  std::string_view type = model.type_name(e);
  if (type == "IFCBLOCK" || type == "IFCRECTANGULARPYRAMID") {
    auto x = positive_length(model, e, 1);
    auto y = positive_length(model, e, 2);
    auto z = positive_length(model, e, 3);
    if (!x || !y || !z) return std::nullopt;
    return type == "IFCBLOCK" ? block(*x, *y, *z) : pyramid(*x, *y, *z);
  }
  if (type == "IFCRIGHTCIRCULARCONE" || type == "IFCRIGHTCIRCULARCYLINDER") {
    auto height = positive_length(model, e, 1);
    auto radius = positive_length(model, e, 2);
    if (!height || !radius) return std::nullopt;
    return type == "IFCRIGHTCIRCULARCONE" ? cone(*radius, *height) : cylinder(*radius, *height);
  }
  if (type == "IFCSPHERE") {
    auto radius = positive_length(model, e, 1);
    if (!radius) return std::nullopt;
    return sphere(*radius);
  }
  return std::nullopt;
}

}  // namespace

bool is_csg_primitive(std::string_view type) {
  return type == "IFCBLOCK" || type == "IFCRECTANGULARPYRAMID" || type == "IFCRIGHTCIRCULARCONE" ||
         type == "IFCRIGHTCIRCULARCYLINDER" || type == "IFCSPHERE";
}

void mesh_csg_primitive(const spf::SpfModel& model, uint64_t id, const Transform& transform,
                        ProductMesh& mesh) {
  const spf::Entity* e = model.entity(id);
  if (!e) return;
  // A primitive without a Position sits at the origin of its item.
  Transform frame = transform;
  if (auto position_id = read_ref(model.param(*e, 0))) {
    auto position = axis2_placement_3d(model, *position_id);
    if (!position) return;
    frame = compose(transform, *position);
  }
  auto faces = primitive_faces(model, *e);
  if (!faces) return;
  // A mirroring frame turns the winding inside out; turning it back keeps
  // the faces outwards.
  bool flip = mirrors(frame);
  for (const Polygon& face : *faces) {
    Polygon world;
    world.reserve(face.size());
    for (Vec3 p : face) world.push_back(finite_or_zero(apply(frame, p)));
    if (flip) std::reverse(world.begin(), world.end());
    emit_planar(mesh, world);
  }
}

void mesh_csg_solid(const spf::SpfModel& model, uint64_t id, int depth, const Transform& transform,
                    bool rebar, ProductMesh& mesh) {
  if (depth > kMaxCsgDepth) {
    note_past_depth();
    return;
  }
  const spf::Entity* e = model.entity(id);
  if (!e) return;
  auto root = read_ref(model.param(*e, 0));
  if (!root) return;
  const spf::Entity* tree = model.entity(*root);
  if (!tree) return;
  std::string_view type = model.type_name(*tree);
  // The tree is a primitive or a boolean result; nothing else is a CSG tree.
  if (is_csg_primitive(type) || type == "IFCBOOLEANRESULT" || type == "IFCBOOLEANCLIPPINGRESULT") {
    mesh_item(model, *root, depth + 1, transform, rebar, mesh);
  }
}

}  // namespace quarnix::geometry
