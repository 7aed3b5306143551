// Opening cuts: window and door voids cut as real holes into a host whose
// body is one straight extrusion, without a general boolean engine.
//
// An opening is cut only when it is a convex prism that passes right through
// two opposite faces of the host: the hole goes into both faces and is lined
// with tunnel walls. Anything else about an opening makes it be given up on
// its own; a host left with no cut is drawn whole by the regular path, so
// openings never cost a host its geometry.
#include <algorithm>
#include <array>
#include <cmath>

#include "geometry/internal.h"
#include "geometry/items.h"
#include "geometry/mesh_seal.h"
#include "geometry/mesher.h"
#include "geometry/polygon.h"

namespace quarnix::geometry {

namespace {

struct Bounds {
  Vec3 min{0, 0, 0}, max{0, 0, 0};
};

Bounds bounds_of(std::span<const Vec3> a, std::span<const Vec3> b) {
  Bounds out{a[0], a[0]};
  auto grow = [&out](Vec3 p) {
    out.min = {std::min(out.min.x, p.x), std::min(out.min.y, p.y), std::min(out.min.z, p.z)};
    out.max = {std::max(out.max.x, p.x), std::max(out.max.y, p.y), std::max(out.max.z, p.z)};
  };
  for (Vec3 p : a) grow(p);
  for (Vec3 p : b) grow(p);
  return out;
}

bool finite(const Bounds& b) {
  return std::isfinite(b.min.x) && std::isfinite(b.min.y) && std::isfinite(b.min.z) &&
         std::isfinite(b.max.x) && std::isfinite(b.max.y) && std::isfinite(b.max.z);
}

bool overlaps(const Bounds& a, const Bounds& b) {
  const double slack = 1e-6;
  return !(a.min.x > b.max.x + slack || b.min.x > a.max.x + slack ||  //
           a.min.y > b.max.y + slack || b.min.y > a.max.y + slack ||  //
           a.min.z > b.max.z + slack || b.min.z > a.max.z + slack);
}

// The extrusion that is a product's whole body: exactly one representation
// item, an IfcExtrudedAreaSolid, placed by the product's placement.
std::optional<ExtrusionSetup> sole_extrusion(const spf::SpfModel& model, uint64_t product_id,
                                             PlacementCache& cache) {
  const spf::Entity* product = model.entity(product_id);
  if (!product) return std::nullopt;
  auto shape = read_ref(model.param(*product, 6));
  if (!shape) return std::nullopt;
  auto items = representation_items(model, *shape);
  if (!items || items->size() != 1) return std::nullopt;
  const spf::Entity* item = model.entity(items->front());
  if (!item || !iequals_ascii(model.type_name(*item), "IFCEXTRUDEDAREASOLID")) return std::nullopt;
  auto placement = resolve_object_placement(model, product_id, cache);
  if (!placement) return std::nullopt;
  return read_extrusion(model, items->front(), *placement);
}

// ---------------------------------------------------------------------------
// The host

struct Face {
  Vec3 normal;
  Polygon points;
  Polygon flat;  // the points in the face's own plane frame, origin points[0]
};

struct HostSolid {
  std::vector<Face> faces;  // bottom, top, then one per outline edge
  Bounds bounds;
};

Face make_face(Vec3 normal, Polygon points) {
  PlaneFrame frame = plane_frame(normal);
  Polygon flat;
  flat.reserve(points.size());
  for (Vec3 p : points) {
    Vec3 d = p - points[0];
    flat.push_back({dot(d, frame.u), dot(d, frame.v), 0.0});
  }
  return {normal, std::move(points), std::move(flat)};
}

// A cap turned to face the side of `outward`, with the Newell normal of its
// final winding.
std::optional<Face> cap_face(Polygon points, Vec3 outward) {
  auto n = newell_normal(points);
  if (!n) return std::nullopt;
  if (dot(*n, outward) < 0) {
    std::reverse(points.begin(), points.end());
    n = newell_normal(points);
    if (!n) return std::nullopt;
  }
  return make_face(*n, std::move(points));
}

std::optional<HostSolid> host_solid(const spf::SpfModel& model, uint64_t host_id,
                                    PlacementCache& cache) {
  auto solid = sole_extrusion(model, host_id, cache);
  if (!solid) return std::nullopt;
  // A profile with voids is drawn by the regular path, holes and all.
  NormalisedOutline outline = normalise_outline(solid->outline.outer, solid->outline.holes);
  if (!outline.holes.empty()) return std::nullopt;

  Polygon bottom = place(solid->frame, outline.outer);
  Polygon top = shifted(bottom, solid->direction * solid->depth);
  HostSolid host;
  host.faces.reserve(bottom.size() + 2);
  auto bottom_face = cap_face(bottom, -solid->direction);
  auto top_face = cap_face(top, solid->direction);
  if (!bottom_face || !top_face) return std::nullopt;
  host.faces.push_back(std::move(*bottom_face));
  host.faces.push_back(std::move(*top_face));
  size_t n = bottom.size();
  for (size_t i = 0; i < n; ++i) {
    size_t j = i + 1 == n ? 0 : i + 1;
    Polygon quad{bottom[i], bottom[j], top[j], top[i]};
    if (auto normal = newell_normal(quad)) host.faces.push_back(make_face(*normal, std::move(quad)));
  }
  host.bounds = bounds_of(bottom, top);
  return host;
}

// ---------------------------------------------------------------------------
// The openings

struct Prism {
  uint64_t id = 0;
  Vec3 direction;  // unit, in the world
  double depth = 0;
  Polygon bottom;  // the profile placed in the world, as written
};

// Every corner turns the same way, ignoring corners too flat to tell.
bool convex(std::span<const Vec3> outline) {
  size_t n = outline.size();
  int sign = 0;
  for (size_t i = 0; i < n; ++i) {
    Vec3 a = outline[i], b = outline[(i + 1) % n], c = outline[(i + 2) % n];
    double turn = cross2(b - a, c - b);
    if (std::fabs(turn) < 1e-9) continue;
    int s = turn > 0 ? 1 : -1;
    if (sign != 0 && s != sign) return false;
    sign = s;
  }
  return sign != 0;
}

std::optional<Prism> opening_prism(const spf::SpfModel& model, uint64_t opening_id,
                                   const Bounds& host_bounds, PlacementCache& cache) {
  auto solid = sole_extrusion(model, opening_id, cache);
  if (!solid || !solid->outline.holes.empty() || !convex(solid->outline.outer)) return std::nullopt;
  Prism prism{opening_id, solid->direction, solid->depth, {}};
  prism.bottom.reserve(solid->outline.outer.size());
  for (Vec3 p : solid->outline.outer) prism.bottom.push_back(apply(solid->frame, p));
  Polygon top = shifted(prism.bottom, prism.direction * prism.depth);
  Bounds bounds = bounds_of(prism.bottom, top);
  if (!finite(bounds) || !overlaps(bounds, host_bounds)) return std::nullopt;
  return prism;
}

// ---------------------------------------------------------------------------
// Cuts

struct Pierced {
  size_t face = 0;
  Polygon loop;  // the opening's profile projected along its direction onto the face
};

struct Cut {
  uint64_t id = 0;
  Polygon near_loop, far_loop;  // clockwise around the direction of travel
  Pierced sides[2];
  bool active = true;
};

// The opening's profile on one face, when the face lies strictly between
// the prism's two ends and the whole profile lands inside it.
std::optional<Polygon> pierce(const Face& face, const Prism& prism) {
  double along = dot(face.normal, prism.direction);
  if (!(std::fabs(along) >= 0.999)) return std::nullopt;
  Vec3 origin = face.points[0];
  PlaneFrame frame = plane_frame(face.normal);
  Polygon loop;
  loop.reserve(prism.bottom.size());
  for (Vec3 p : prism.bottom) {
    double t = dot(face.normal, origin - p) / along;
    double r = t / prism.depth;
    // Ends exactly on the face do not count: a hole needs the face cut
    // strictly inside the prism.
    if (!std::isfinite(r) || !(r > 0.0001 && r < 0.9999)) return std::nullopt;
    Vec3 q = finite_or_zero(p + prism.direction * t);
    Vec3 d = q - origin;
    if (!point_in_polygon({dot(d, frame.u), dot(d, frame.v), 0.0}, face.flat)) return std::nullopt;
    loop.push_back(q);
  }
  return loop;
}

Vec3 centroid(std::span<const Vec3> loop) {
  Vec3 sum{0, 0, 0};
  for (Vec3 p : loop) sum = sum + p;
  return sum / static_cast<double>(loop.size());
}

std::optional<Cut> make_cut(const HostSolid& host, const Prism& prism) {
  std::vector<Pierced> pierced;
  for (size_t f = 0; f < host.faces.size(); ++f) {
    if (auto loop = pierce(host.faces[f], prism)) pierced.push_back({f, std::move(*loop)});
  }
  if (pierced.size() != 2) return std::nullopt;
  if (!(dot(host.faces[pierced[0].face].normal, host.faces[pierced[1].face].normal) < -0.999)) {
    return std::nullopt;
  }

  Cut cut;
  cut.id = prism.id;
  Vec3 travel = prism.depth >= 0 ? prism.direction : -prism.direction;
  bool second_nearer = dot(travel, centroid(pierced[1].loop)) < dot(travel, centroid(pierced[0].loop));
  cut.near_loop = pierced[second_nearer ? 1 : 0].loop;
  cut.far_loop = pierced[second_nearer ? 0 : 1].loop;
  // Clockwise around the direction of travel, the lining built from near to
  // far faces into the opening.
  PlaneFrame frame = plane_frame(travel);
  Polygon flat;
  flat.reserve(cut.near_loop.size());
  for (Vec3 q : cut.near_loop) flat.push_back({dot(q, frame.u), dot(q, frame.v), 0.0});
  if (signed_area2(flat) > 0) {
    std::reverse(cut.near_loop.begin(), cut.near_loop.end());
    std::reverse(cut.far_loop.begin(), cut.far_loop.end());
  }
  cut.sides[0] = std::move(pierced[0]);
  cut.sides[1] = std::move(pierced[1]);
  return cut;
}

// The face-attached loops of the active cuts on face `f`, in cut order.
std::vector<Polygon> holes_on(const std::vector<Cut>& cuts, size_t f) {
  std::vector<Polygon> holes;
  for (const Cut& cut : cuts) {
    if (!cut.active) continue;
    for (const Pierced& side : cut.sides) {
      if (side.face == f) holes.push_back(side.loop);
    }
  }
  return holes;
}

bool names_face(const Cut& cut, size_t f) { return cut.sides[0].face == f || cut.sides[1].face == f; }

// Gives up openings until every face triangulates with the holes of the
// rest: on the first face that fails, the opening with the largest id there
// goes, and the faces are tried again. Returns each face's triangulation
// (empty where it has no hole).
std::vector<std::optional<TriangulatedPolygon>> settle(const HostSolid& host,
                                                       std::vector<Cut>& cuts) {
  size_t face_count = host.faces.size();
  std::vector<std::optional<TriangulatedPolygon>> cut_faces(face_count);
  // A face's result depends only on its own holes, so a face that already
  // triangulated needs another try only when one of its cuts is given up.
  std::vector<bool> settled(face_count, false);
  for (;;) {
    bool failed = false;
    for (size_t f = 0; f < face_count && !failed; ++f) {
      if (settled[f]) continue;
      std::vector<Polygon> holes = holes_on(cuts, f);
      cut_faces[f].reset();
      if (!holes.empty()) {
        cut_faces[f] = triangulate_with_holes(host.faces[f].points, host.faces[f].normal, holes);
        if (!cut_faces[f]) {
          // Cuts are in ascending id order: the last active one here has the
          // largest id.
          for (size_t c = cuts.size(); c-- > 0;) {
            if (cuts[c].active && names_face(cuts[c], f)) {
              cuts[c].active = false;
              settled[cuts[c].sides[0].face] = false;
              settled[cuts[c].sides[1].face] = false;
              break;
            }
          }
          failed = true;
          continue;
        }
      }
      settled[f] = true;
    }
    if (!failed) return cut_faces;
  }
}

// True when every corner of every tunnel wall is, bit for bit, a corner of
// the cut faces it runs between, so the walls meet the holes edge to edge.
bool tunnels_meet_faces(const std::vector<Cut>& cuts,
                        const std::vector<std::optional<TriangulatedPolygon>>& cut_faces) {
  std::vector<std::array<double, 3>> corners;
  for (const auto& face : cut_faces) {
    if (!face) continue;
    for (Vec3 p : face->points) corners.push_back({p.x, p.y, p.z});
  }
  std::sort(corners.begin(), corners.end());
  for (const Cut& cut : cuts) {
    if (!cut.active) continue;
    for (const Polygon* loop : {&cut.near_loop, &cut.far_loop}) {
      for (Vec3 p : *loop) {
        if (!std::binary_search(corners.begin(), corners.end(), std::array<double, 3>{p.x, p.y, p.z}))
          return false;
      }
    }
  }
  return true;
}

}  // namespace

std::optional<ProductMesh> mesh_with_openings(const spf::SpfModel& model, uint64_t host_id,
                                              std::span<const uint64_t> opening_ids,
                                              PlacementCache& cache,
                                              std::vector<uint64_t>* cut_ids) {
  auto host = host_solid(model, host_id, cache);
  if (!host) return std::nullopt;

  // Relationships may come in any order and more than once; the cut must not
  // depend on either.
  std::vector<uint64_t> ids(opening_ids.begin(), opening_ids.end());
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());

  std::vector<Cut> cuts;
  for (uint64_t id : ids) {
    auto prism = opening_prism(model, id, host->bounds, cache);
    if (!prism) continue;
    if (auto cut = make_cut(*host, *prism)) cuts.push_back(std::move(*cut));
  }
  if (cuts.empty()) return std::nullopt;

  std::vector<std::optional<TriangulatedPolygon>> cut_faces = settle(*host, cuts);
  if (std::none_of(cuts.begin(), cuts.end(), [](const Cut& c) { return c.active; })) {
    return std::nullopt;
  }

  // Room for every face and lining in one step.
  size_t vertices = 0;
  for (size_t f = 0; f < host->faces.size(); ++f) {
    vertices += cut_faces[f] ? cut_faces[f]->points.size() : host->faces[f].points.size();
  }
  for (const Cut& cut : cuts) vertices += cut.active ? 4 * cut.near_loop.size() : 0;
  ProductMesh mesh;
  mesh.positions.reserve(3 * vertices);
  mesh.normals.reserve(3 * vertices);
  mesh.indices.reserve(3 * vertices);
  for (size_t f = 0; f < host->faces.size(); ++f) {
    const Face& face = host->faces[f];
    if (cut_faces[f]) {
      emit_triangulated(mesh, cut_faces[f]->points, cut_faces[f]->triangles, face.normal);
    } else {
      emit_oriented(mesh, face.points, face.normal);
    }
  }
  for (const Cut& cut : cuts) {
    if (cut.active) emit_walls(mesh, cut.near_loop, cut.far_loop);
  }
  if (mesh.indices.empty()) return std::nullopt;
  // The holes in the faces and the tunnel walls may reach the same corners
  // by different sums: then make them meet bit for bit, so the host stays
  // closed. Mostly they already do.
  if (!tunnels_meet_faces(cuts, cut_faces)) {
    MeshBox box = mesh_box(mesh);
    double size = std::max({box.max[0] - box.min[0], box.max[1] - box.min[1], box.max[2] - box.min[2]});
    uint64_t work = 0;
    seal_mesh(mesh, std::max(size * 1e-7, 1e-12), work);
  }
  if (cut_ids) {
    for (const Cut& cut : cuts)
      if (cut.active) cut_ids->push_back(cut.id);
  }
  return mesh;
}

}  // namespace quarnix::geometry
