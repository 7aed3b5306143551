// Sealing and checking a solid's triangle mesh (see mesh_seal.h).
#include "geometry/mesh_seal.h"

#include "geometry/boolean_index.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quarnix::geometry {

namespace {

// Coordinates are stored flat, three per vertex. The index is widened to size_t before the
// multiplication so that 3 * i cannot wrap at 32 bits. There is no bounds check, so i must be
// below the vertex count.
Vec3 at(const ProductMesh& m, uint32_t i) {
  return {m.positions[3 * size_t(i)], m.positions[3 * size_t(i) + 1], m.positions[3 * size_t(i) + 2]};
}

struct CellKey {
  long long x, y, z;
  bool operator==(const CellKey& o) const { return x == o.x && y == o.y && z == o.z; }
};

// Mixes in unsigned arithmetic, where wrapping is well defined, so negative cell numbers hash
// without signed overflow.
struct CellHash {
  size_t operator()(const CellKey& k) const {
    uint64_t h = static_cast<uint64_t>(k.x) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<uint64_t>(k.y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
    h ^= static_cast<uint64_t>(k.z) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
    return static_cast<size_t>(h);
  }
};

// Copies the bit pattern, so two doubles match only when every bit does: 0.0 and -0.0 count as
// different here.
long long bits(double v) {
  long long b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Corner -> point: corners within eps (> 0) of an earlier point become that
// point. The map is only ever looked up, so its order never matters.
struct Welder {
  double eps;
  double size;
  std::vector<Vec3> points;
  std::unordered_map<CellKey, std::vector<uint32_t>, CellHash> cells;

  explicit Welder(double e) : eps(e), size(2 * e) {}

  static long long cell(double v) {
    // Far-off cells share the last one; the distance test still decides.
    constexpr double kLimit = 4e18;
    // The clamp keeps the value inside the range of long long, since converting a larger double
    // would be undefined. The limit also leaves room for the ++x loops in point() to step past the
    // last cell.
    return static_cast<long long>(std::floor(std::clamp(v, -kLimit, kLimit)));
  }
  CellKey key(Vec3 p) const { return {cell(p.x / size), cell(p.y / size), cell(p.z / size)}; }

  // Returns the first stored point found within eps, not the nearest one. Corners are compared
  // only with stored points, never with corners already merged, so merging does not creep along a
  // chain: with eps 1 and x values 0, 0.9 and 1.8, the second joins the first, but the third is
  // 1.8 away and starts a new point.
  uint32_t point(Vec3 p, uint64_t& work) {
    CellKey k = key(p);
    // Cells are twice the tolerance wide, so the points within it lie in
    // at most two cells along each axis.
    CellKey lo = key({p.x - eps, p.y - eps, p.z - eps}), hi = key({p.x + eps, p.y + eps, p.z + eps});
    for (long long x = lo.x; x <= hi.x; ++x) {
      for (long long y = lo.y; y <= hi.y; ++y) {
        for (long long z = lo.z; z <= hi.z; ++z) {
          auto it = cells.find({x, y, z});
          if (it == cells.end()) continue;
          for (uint32_t id : it->second) {
            ++work;
            Vec3 q = points[id];
            if (std::fabs(q.x - p.x) <= eps && std::fabs(q.y - p.y) <= eps && std::fabs(q.z - p.z) <= eps)
              return id;
          }
        }
      }
    }
    uint32_t id = static_cast<uint32_t>(points.size());
    points.push_back(p);
    cells[k].push_back(id);
    return id;
  }
};


// Points lying on segments, found by walking each segment down a bounding
// volume hierarchy of the points. Each edge is answered once, from its
// lower-numbered end, so both triangles along it split it alike.
class EdgePoints {
 public:
  // Each point goes into the triangle index as a triangle with three equal corners, with its point
  // number as source. The points are held by reference, so the vector must outlive this object and
  // must not change while it is in use.
  EdgePoints(const std::vector<Vec3>& points, double eps) : points_(points), eps_(eps) {
    boxes_.resize(points.size());
    for (uint32_t i = 0; i < points.size(); ++i) {
      Tri& t = boxes_[i];
      t.p = {points[i], points[i], points[i]};
      t.box.grow(points[i]);
      t.source = i;
    }
    index_.build(boxes_);
  }

  // Points strictly inside the segment a-b, ordered from a to b.
  const std::vector<uint32_t>& inside(uint32_t a, uint32_t b, uint64_t& work) {
    // The key holds the lower number in its high half. Asking for 7-3 therefore looks up 3-7,
    // searches from 3 if that is new, and returns the reversed list.
    bool turned = b < a;
    uint64_t key = turned ? (uint64_t{b} << 32 | a) : (uint64_t{a} << 32 | b);
    auto [it, added] = answers_.try_emplace(key);
    if (added) find(turned ? b : a, turned ? a : b, it->second.forward, work);
    Answer& answer = it->second;
    if (!turned) return answer.forward;
    // The reversed list is filled at the first turned request. An edge with no points has two
    // empty lists, which already match.
    if (answer.backward.size() != answer.forward.size()) {
      answer.backward.assign(answer.forward.rbegin(), answer.forward.rend());
    }
    return answer.backward;
  }

 private:
  struct Answer {
    std::vector<uint32_t> forward, backward;
  };

  void find(uint32_t a, uint32_t b, std::vector<uint32_t>& out, uint64_t& work) {
    Vec3 pa = points_[a], pb = points_[b];
    Vec3 e = pb - pa;
    double len2 = dot(e, e);
    // Written as a negation so that a NaN length is turned away together with a zero one.
    if (!(len2 > 0)) return;
    double len = std::sqrt(len2);
    Vec3 dir = e / len;
    found_.clear();
    index_.along_segment(pa, dir, len, eps_, work, [&](uint32_t v) {
      if (v == a || v == b) return true;
      Vec3 d = points_[v] - pa;
      double along = dot(d, e) / len;
      // Points within eps of either end are left out, as splitting there would make a sliver.
      if (!(along > eps_ && along < len - eps_)) return true;
      // The cross product over the length is the distance from the line. For e = (10,0,0) and d =
      // (4,0.5,0), along is 4 and the distance is 5 / 10 = 0.5.
      if (length(cross(e, d)) / len > eps_) return true;
      found_.push_back({along, v});
      return true;
    });
    // Sorts by distance along the edge, then by point number, so the result does not depend on the
    // order of the index walk.
    std::sort(found_.begin(), found_.end());
    for (auto [along, v] : found_) out.push_back(v);
  }

  const std::vector<Vec3>& points_;
  double eps_;
  std::vector<Tri> boxes_;
  TriangleIndex index_;
  std::vector<std::pair<double, uint32_t>> found_;
  std::unordered_map<uint64_t, Answer> answers_;
};

}  // namespace

// The passes build on each other: welding fixes the points, the area test uses the welded
// positions, and the splitting searches those same points. point_of covers only the original
// vertices, which is enough because kept refers to no others.
void seal_mesh(ProductMesh& mesh, double eps, uint64_t& work) {
  const size_t vertex_count = mesh.vertex_count();
  Welder welder(eps);
  std::vector<uint32_t> point_of(vertex_count);
  for (uint32_t i = 0; i < vertex_count; ++i) point_of[i] = welder.point(at(mesh, i), work);
  for (uint32_t i = 0; i < vertex_count; ++i) {
    Vec3 p = welder.points[point_of[i]];
    mesh.positions[3 * size_t(i)] = p.x;
    mesh.positions[3 * size_t(i) + 1] = p.y;
    mesh.positions[3 * size_t(i) + 2] = p.z;
  }

  // Triangles that lost their area: two corners merged, or all three on a
  // line. Their neighbours close over them once the T-junctions are split.
  std::vector<uint32_t> kept;
  kept.reserve(mesh.indices.size());
  for (size_t k = 0; k + 2 < mesh.indices.size(); k += 3) {
    uint32_t ia = mesh.indices[k], ib = mesh.indices[k + 1], ic = mesh.indices[k + 2];
    uint32_t a = point_of[ia], b = point_of[ib], c = point_of[ic];
    if (a == b || b == c || c == a) continue;
    Vec3 pa = welder.points[a], pb = welder.points[b], pc = welder.points[c];
    Vec3 n = cross(pb - pa, pc - pa);
    double longest = std::max({length(pb - pa), length(pc - pb), length(pa - pc)});
    // The cross product's length is the longest side times the height over it, so this keeps
    // triangles higher than eps. With eps 0.01, a side of 10 and a height of 0.005, 0.05 is not
    // above 0.1 and the triangle goes.
    if (!(length(n) > eps * longest)) continue;
    kept.insert(kept.end(), {ia, ib, ic});
  }

  // Built from all welded points, those of dropped triangles included: the middle corner of a
  // dropped sliver must still split the neighbour along its long side.
  EdgePoints edge_points(welder.points, eps);
  std::vector<uint32_t> out;
  out.reserve(kept.size());
  const std::vector<uint32_t>* on_edge[3];
  std::vector<uint32_t> ring;
  // Makes a new vertex at each use, because normals belong to vertices and faces sharing a point
  // may differ in them. The position is copied from the welded point, so the copies still match
  // bit for bit.
  auto vertex_at = [&](uint32_t point, uint32_t like) {
    Vec3 p = welder.points[point];
    uint32_t id = static_cast<uint32_t>(mesh.vertex_count());
    mesh.positions.insert(mesh.positions.end(), {p.x, p.y, p.z});
    mesh.normals.insert(mesh.normals.end(), {mesh.normals[3 * size_t(like)], mesh.normals[3 * size_t(like) + 1],
                                             mesh.normals[3 * size_t(like) + 2]});
    return id;
  };
  for (size_t k = 0; k < kept.size(); k += 3) {
    uint32_t corner[3] = {kept[k], kept[k + 1], kept[k + 2]};
    int split_edges = 0, last_split = 0;
    for (int e = 0; e < 3; ++e) {
      // These pointers stay good while later calls add answers, because an unordered_map does not
      // move its elements when it rehashes.
      on_edge[e] = &edge_points.inside(point_of[corner[e]], point_of[corner[(e + 1) % 3]], work);
      if (!on_edge[e]->empty()) ++split_edges, last_split = e;
    }
    if (split_edges == 0) {
      out.insert(out.end(), {corner[0], corner[1], corner[2]});
      continue;
    }
    if (split_edges == 1) {
      // A fan from the corner facing the split edge.
      int e = last_split;
      // For corners A, B, C with P and Q on A-B, the fan is A-P-C, P-Q-C, Q-B-C: one triangle more
      // than there are points, all wound like the original.
      uint32_t apex = corner[(e + 2) % 3];
      uint32_t from = corner[e];
      for (uint32_t point : *on_edge[e]) {
        uint32_t v = vertex_at(point, apex);
        out.insert(out.end(), {from, v, apex});
        from = v;
      }
      out.insert(out.end(), {from, corner[(e + 1) % 3], apex});
      continue;
    }
    // Points on several edges: a fan from the middle, which no corner of
    // the ring can be in line with.
    ring.clear();
    // Each corner is followed by the points of the edge leaving it, so the ring runs round in the
    // triangle's own winding. One point on each of two edges gives a ring of five and so five
    // triangles.
    for (int e = 0; e < 3; ++e) {
      ring.push_back(corner[e]);
      for (uint32_t point : *on_edge[e]) ring.push_back(vertex_at(point, corner[0]));
    }
    Vec3 sum{0, 0, 0};
    for (int e = 0; e < 3; ++e) sum = sum + welder.points[point_of[corner[e]]];
    Vec3 centre = sum / 3.0;
    uint32_t middle = static_cast<uint32_t>(mesh.vertex_count());
    mesh.positions.insert(mesh.positions.end(), {centre.x, centre.y, centre.z});
    mesh.normals.insert(mesh.normals.end(), {mesh.normals[3 * size_t(corner[0])],
                                             mesh.normals[3 * size_t(corner[0]) + 1],
                                             mesh.normals[3 * size_t(corner[0]) + 2]});
    for (size_t i = 0; i < ring.size(); ++i) {
      out.insert(out.end(), {ring[i], ring[(i + 1) % ring.size()], middle});
    }
  }
  mesh.indices = std::move(out);
}

namespace {

// Sorts the directed edges and compares each run of equal ones with the run of its reverse. An
// edge shared by four triangles passes if two walk it each way; an edge without a partner fails.
bool edges_pair_up(const ProductMesh& mesh, const std::vector<uint32_t>& point_of) {
  if (mesh.indices.empty()) return false;
  std::vector<std::pair<uint32_t, uint32_t>> edges;
  edges.reserve(mesh.indices.size());
  for (size_t k = 0; k + 2 < mesh.indices.size(); k += 3) {
    for (int e = 0; e < 3; ++e) {
      uint32_t a = point_of[mesh.indices[k + e]], b = point_of[mesh.indices[k + (e + 1) % 3]];
      // A triangle with two merged corners leaves one edge and its reverse, which cancel out.
      if (a != b) edges.push_back({a, b});
    }
  }
  std::sort(edges.begin(), edges.end());
  for (size_t i = 0; i < edges.size();) {
    size_t j = i;
    while (j < edges.size() && edges[j] == edges[i]) ++j;
    std::pair<uint32_t, uint32_t> back{edges[i].second, edges[i].first};
    auto range = std::equal_range(edges.begin(), edges.end(), back);
    if (static_cast<size_t>(range.second - range.first) != j - i) return false;
    i = j;
  }
  return true;
}

}  // namespace

bool mesh_closed(const ProductMesh& mesh) { return mesh_closed_within(mesh, 0); }

bool mesh_closed_within(const ProductMesh& mesh, double eps) {
  // Meshers share corners bit for bit almost always: try that first.
  if (eps > 0 && mesh_closed_within(mesh, 0)) return true;
  if (eps == 0) {
    // Equal corners found by sorting their bits: no table of points.
    std::vector<uint32_t> order(mesh.vertex_count());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    auto key = [&](uint32_t i) {
      return std::array<long long, 3>{bits(mesh.positions[3 * size_t(i)]),
                                      bits(mesh.positions[3 * size_t(i) + 1]),
                                      bits(mesh.positions[3 * size_t(i) + 2])};
    };
    // The bits are ordered as integers, which need not follow the numeric order; it only has to
    // bring equal corners together so that they can share a number below.
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      auto ka = key(a), kb = key(b);
      return ka < kb || (ka == kb && a < b);
    });
    std::vector<uint32_t> point_of(order.size());
    uint32_t next = 0;
    for (size_t k = 0; k < order.size(); ++k) {
      if (k > 0 && key(order[k]) != key(order[k - 1])) ++next;
      point_of[order[k]] = next;
    }
    return edges_pair_up(mesh, point_of);
  }
  Welder welder(eps);
  uint64_t work = 0;
  std::vector<uint32_t> point_of(mesh.vertex_count());
  for (uint32_t i = 0; i < point_of.size(); ++i) point_of[i] = welder.point(at(mesh, i), work);
  return edges_pair_up(mesh, point_of);
}

// Each triangle forms a tetrahedron with origin, and a · (b × c) is six times its signed volume.
// The unit corners (1,0,0), (0,1,0), (0,0,1) seen from zero give 1, hence 1/6. For a closed mesh
// the choice of origin affects only rounding; for an open one it changes the result.
double enclosed_volume(const ProductMesh& mesh, Vec3 origin) {
  double v = 0;
  for (size_t k = 0; k + 2 < mesh.indices.size(); k += 3) {
    Vec3 a = at(mesh, mesh.indices[k]) - origin, b = at(mesh, mesh.indices[k + 1]) - origin,
         c = at(mesh, mesh.indices[k + 2]) - origin;
    v += dot(a, cross(b, c));
  }
  return v / 6;
}

}  // namespace quarnix::geometry
