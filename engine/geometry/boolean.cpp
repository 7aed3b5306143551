// The solid boolean kernel (see boolean.h for the method).
#include "geometry/boolean.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <unordered_map>
#include <tuple>
#include <utility>
#include <vector>

#include "geometry/boolean_index.h"
#include "geometry/internal.h"
#include "geometry/mesh_seal.h"
#include "geometry/polygon.h"

namespace quarnix::geometry {

namespace {

// "On the plane" is this fraction of the operands' size: an opening written
// exactly as deep as its wall lands within it after any placement's
// rounding, and it is still far below anything a viewer can show.
constexpr double kRelativeTolerance = 1e-7;
// Normals this close (cosine) count as the same plane's.
constexpr double kParallel = 1 - 1e-9;

struct Operand {
  const ProductMesh* mesh = nullptr;
  std::vector<Tri> tris;
  Box3 box;
  TriangleIndex index;
  bool flipped = false;  // turned inside out to face outwards
  double volume = 0;     // enclosed, after turning
};

Vec3 vertex(const ProductMesh& m, uint32_t i) {
  return {m.positions[3 * size_t(i)], m.positions[3 * size_t(i) + 1], m.positions[3 * size_t(i) + 2]};
}

bool finite(Vec3 p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Reads the triangles, drops the ones without area, and turns the whole
// operand inside out when it encloses a negative volume. False for
// non-finite coordinates or broken indices.
bool read_operand(const ProductMesh& m, Operand& out) {
  out.mesh = &m;
  size_t vertex_count = m.vertex_count();
  size_t triangle_count = m.indices.size() / 3;
  out.tris.reserve(triangle_count);
  double volume = 0;
  for (size_t t = 0; t < triangle_count; ++t) {
    uint32_t ia = m.indices[3 * t], ib = m.indices[3 * t + 1], ic = m.indices[3 * t + 2];
    if (ia >= vertex_count || ib >= vertex_count || ic >= vertex_count) return false;
    Vec3 a = vertex(m, ia), b = vertex(m, ib), c = vertex(m, ic);
    if (!finite(a) || !finite(b) || !finite(c)) return false;
    out.box.grow(a);
    out.box.grow(b);
    out.box.grow(c);
    Vec3 n = cross(b - a, c - a);
    double len = length(n);
    if (!(len > 0) || !std::isfinite(len)) continue;
    volume += dot(a, cross(b, c));
    Tri tri;
    tri.p = {a, b, c};
    tri.n = n / len;
    tri.d = dot(tri.n, a);
    tri.box = box_of(tri.p);
    tri.source = static_cast<uint32_t>(t);
    out.tris.push_back(tri);
  }
  if (volume < 0) {
    out.flipped = true;
    for (Tri& t : out.tris) {
      std::swap(t.p[1], t.p[2]);
      t.n = -t.n;
      t.d = -t.d;
    }
  }
  out.volume = std::fabs(volume) / 6;
  out.index.build(out.tris);
  return true;
}

enum class Where : uint8_t { Outside, Inside, OnSame, OnOpposite };

// Distance of `h` from the edge a -> b, positive on the inner side of a
// triangle wound counter-clockwise around n.
double edge_distance(Vec3 a, Vec3 b, Vec3 h, Vec3 n) {
  Vec3 e = b - a;
  double len = length(e);
  if (!(len > 0)) return 0;
  return dot(cross(e, h - a), n) / len;
}

// -1: outside by more than eps; 0: within eps of the boundary; 1: inside.
int triangle_side(const Tri& t, Vec3 h, double eps) {
  int result = 1;
  for (int k = 0; k < 3; ++k) {
    double s = edge_distance(t.p[k], t.p[(k + 1) % 3], h, t.n);
    if (s < -eps) return -1;
    if (s <= eps) result = 0;
  }
  return result;
}

// Rays in directions no building grid is aligned with.
constexpr Vec3 kRays[] = {
    {0.6139, 0.4227, 0.6665},  {-0.3871, 0.8236, 0.4145}, {0.2533, -0.5091, 0.8225},
    {-0.7013, -0.3333, 0.6301}, {0.1234, 0.9123, -0.3903}, {0.8412, -0.2718, -0.4677},
    {-0.5257, -0.6188, -0.5837},
};

// Signed crossings of the ray from `c`: each exit through an outward face
// counts +1, each entry -1. nullopt when the ray grazes an edge or starts on
// the surface, where the count cannot be trusted.
std::optional<int> crossings(Vec3 c, Vec3 r, const Operand& other, double eps, uint64_t& work) {
  int w = 0;
  bool trusted = other.index.along_ray(c, r, eps, work, [&](uint32_t k) {
    const Tri& t = other.tris[k];
    double denom = dot(t.n, r);
    if (std::fabs(denom) < 1e-9) return true;
    double along = (t.d - dot(t.n, c)) / denom;
    if (along < -eps) return true;
    Vec3 h = c + r * along;
    int side = triangle_side(t, h, eps);
    if (side < 0) return true;
    if (side == 0 || along <= eps) return false;
    w += denom > 0 ? 1 : -1;
    return true;
  });
  if (!trusted) return std::nullopt;
  return w;
}

// Where a fragment with centroid `c` and plane normal `n` lies relative to
// the other operand's surface.
Where classify(Vec3 c, Vec3 n, const Operand& other, double eps, uint64_t& work,
               std::vector<uint32_t>& scratch) {
  Box3 at;
  at.grow(c);
  other.index.overlapping(at, eps, scratch, work);
  for (uint32_t k : scratch) {
    const Tri& t = other.tris[k];
    if (std::fabs(dot(t.n, c) - t.d) > eps) continue;
    double facing = dot(t.n, n);
    if (std::fabs(facing) < kParallel) continue;
    if (triangle_side(t, c, eps) >= 0) return facing > 0 ? Where::OnSame : Where::OnOpposite;
  }
  int inside = 0, outside = 0;
  for (Vec3 r : kRays) {
    auto w = crossings(c, r, other, eps, work);
    if (!w) continue;
    (*w > 0 ? inside : outside) += 1;
    if (inside == 2 || outside == 2) break;
  }
  return inside > outside ? Where::Inside : Where::Outside;
}

bool keeps(BooleanOp op, bool first, Where where) {
  switch (op) {
    case BooleanOp::Difference:
      return first ? (where == Where::Outside || where == Where::OnOpposite) : where == Where::Inside;
    case BooleanOp::Union:
      return first ? (where == Where::Outside || where == Where::OnSame) : where == Where::Outside;
    case BooleanOp::Intersection:
      return first ? (where == Where::Inside || where == Where::OnSame) : where == Where::Inside;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Splitting

// The point where the segment a-b crosses the plane, computed from the
// endpoints in a fixed order so that the two faces sharing an edge get the
// same bits.
Vec3 crossing_point(Vec3 a, double da, Vec3 b, double db) {
  bool swap = std::tie(b.x, b.y, b.z) < std::tie(a.x, a.y, a.z);
  if (swap) {
    std::swap(a, b);
    std::swap(da, db);
  }
  double t = da / (da - db);
  return a + (b - a) * t;
}

// Splits a convex polygon by the plane dot(n, p) = d into the parts in
// front and behind; false (and nothing written) when the plane does not
// cross it by more than eps.
bool split(const Polygon& poly, Vec3 n, double d, double eps, Polygon& front, Polygon& back) {
  size_t count = poly.size();
  double dist[64];
  std::vector<double> spill;
  double* ds = dist;
  if (count > 64) {
    spill.resize(count);
    ds = spill.data();
  }
  bool any_front = false, any_back = false;
  for (size_t i = 0; i < count; ++i) {
    ds[i] = dot(n, poly[i]) - d;
    any_front = any_front || ds[i] > eps;
    any_back = any_back || ds[i] < -eps;
  }
  if (!any_front || !any_back) return false;
  front.clear();
  back.clear();
  for (size_t i = 0; i < count; ++i) {
    size_t j = i + 1 == count ? 0 : i + 1;
    int si = ds[i] > eps ? 1 : ds[i] < -eps ? -1 : 0;
    int sj = ds[j] > eps ? 1 : ds[j] < -eps ? -1 : 0;
    if (si >= 0) front.push_back(poly[i]);
    if (si <= 0) back.push_back(poly[i]);
    if (si * sj < 0) {
      Vec3 x = crossing_point(poly[i], ds[i], poly[j], ds[j]);
      front.push_back(x);
      back.push_back(x);
    }
  }
  return front.size() >= 3 && back.size() >= 3;
}

// True unless every corner of `t` lies beyond eps on one side of the plane.
bool reaches_plane(const Tri& t, Vec3 n, double d, double eps) {
  int above = 0, below = 0;
  for (Vec3 p : t.p) {
    double s = dot(n, p) - d;
    above += s > eps;
    below += s < -eps;
  }
  return above < 3 && below < 3;
}

Vec3 centroid(const Polygon& poly) {
  Vec3 sum{0, 0, 0};
  for (Vec3 p : poly) sum = sum + p;
  return sum / static_cast<double>(poly.size());
}

double along_axis(Vec3 p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

// A triangle of `self` cut by every plane of `other` that can cross it.
// Fragments are convex and wound like the triangle. The planes are taken in
// order along the triangle's longest side, so a fragment left behind the
// sweep can meet no later plane's triangle and is set aside: a long wall
// face cut by many openings keeps only the few fragments near the sweep in
// play.
std::vector<Polygon> fragments(const Tri& t, const Operand& other, std::vector<uint32_t>& near,
                               double eps, uint64_t& work) {
  Vec3 extent = t.box.hi - t.box.lo;
  int axis = extent.x >= extent.y && extent.x >= extent.z ? 0 : extent.y >= extent.z ? 1 : 2;
  std::sort(near.begin(), near.end(), [&](uint32_t a, uint32_t b) {
    double ka = along_axis(other.tris[a].box.lo, axis), kb = along_axis(other.tris[b].box.lo, axis);
    return ka < kb || (ka == kb && a < b);
  });
  std::vector<Polygon> done;
  std::vector<Polygon> pieces{Polygon{t.p[0], t.p[1], t.p[2]}};
  std::vector<Box3> boxes{t.box};
  Polygon front, back;
  for (uint32_t k : near) {
    const Tri& o = other.tris[k];
    ++work;
    if (!o.box.overlaps(t.box, eps)) continue;
    if (!reaches_plane(o, t.n, t.d, eps)) continue;
    if (std::fabs(dot(o.n, t.n)) >= kParallel) continue;
    double sweep = along_axis(o.box.lo, axis) - eps;
    size_t kept = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
      if (along_axis(boxes[i].hi, axis) < sweep) {
        done.push_back(std::move(pieces[i]));
        continue;
      }
      if (kept != i) {
        pieces[kept] = std::move(pieces[i]);
        boxes[kept] = boxes[i];
      }
      ++kept;
    }
    pieces.resize(kept);
    boxes.resize(kept);
    size_t count = pieces.size();
    for (size_t i = 0; i < count; ++i) {
      if (!boxes[i].overlaps(o.box, eps)) continue;
      ++work;
      if (!split(pieces[i], o.n, o.d, eps, front, back)) continue;
      pieces[i] = front;
      boxes[i] = box_of(front);
      pieces.push_back(back);
      boxes.push_back(box_of(back));
    }
  }
  if (done.empty()) return pieces;
  for (Polygon& piece : pieces) done.push_back(std::move(piece));
  return done;
}

// ---------------------------------------------------------------------------
// Planes of the result

struct Group {
  Vec3 n;
  double d = 0;
  bool changed = false;           // anything split, dropped or added
  std::vector<uint32_t> sources;  // first-operand triangles kept whole
  std::vector<Polygon> pieces;    // fragments and second-operand faces
};

class Groups {
 public:
  explicit Groups(double eps) : eps_(eps) {}

  uint32_t find(Vec3 n, double d) {
    std::array<long long, 3> key{std::llround(n.x * 1e4), std::llround(n.y * 1e4),
                                 std::llround(n.z * 1e4)};
    std::vector<uint32_t>& bucket = buckets_[key];
    for (uint32_t g : bucket) {
      if (dot(groups_[g].n, n) >= kParallel && std::fabs(groups_[g].d - d) <= eps_) return g;
    }
    groups_.push_back({n, d, false, {}, {}});
    bucket.push_back(static_cast<uint32_t>(groups_.size() - 1));
    return bucket.back();
  }
  Group& operator[](uint32_t g) { return groups_[g]; }
  std::vector<Group>& all() { return groups_; }

 private:
  double eps_;
  std::map<std::array<long long, 3>, std::vector<uint32_t>> buckets_;
  std::vector<Group> groups_;
};

// ---------------------------------------------------------------------------
// Merging one plane's pieces into few polygons

double pseudo_angle(double x, double y) {
  double s = std::fabs(x) + std::fabs(y);
  if (!(s > 0)) return 0;
  double p = x / s;
  return y >= 0 ? 1 - p : p - 1;
}

struct PlaneMerge {
  Vec3 n;
  PlaneFrame frame;
  Vec3 origin;
  double eps;
  std::vector<Vec3> at3;  // welded vertex -> a 3D position
  std::vector<Vec3> at2;  // welded vertex -> plane coordinates
  struct CellHash {
    size_t operator()(const std::pair<long long, long long>& k) const {
      uint64_t h = static_cast<uint64_t>(k.first) * 0x9E3779B97F4A7C15ull;
      h ^= static_cast<uint64_t>(k.second) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
      return static_cast<size_t>(h);
    }
  };
  // Only ever looked up, so its order never shows.
  std::unordered_map<std::pair<long long, long long>, std::vector<uint32_t>, CellHash> cells;

  uint32_t weld(Vec3 p) {
    Vec3 d = p - origin;
    Vec3 q{dot(d, frame.u), dot(d, frame.v), 0};
    double size = 2 * eps;
    long long cu = static_cast<long long>(std::floor(q.x / size));
    long long cv = static_cast<long long>(std::floor(q.y / size));
    for (long long du = -1; du <= 1; ++du) {
      for (long long dv = -1; dv <= 1; ++dv) {
        auto it = cells.find({cu + du, cv + dv});
        if (it == cells.end()) continue;
        for (uint32_t id : it->second) {
          if (std::fabs(at2[id].x - q.x) <= eps && std::fabs(at2[id].y - q.y) <= eps) return id;
        }
      }
    }
    uint32_t id = static_cast<uint32_t>(at3.size());
    at3.push_back(p);
    at2.push_back(q);
    cells[{cu, cv}].push_back(id);
    return id;
  }
};

using Loop = std::vector<uint32_t>;

// The outlines of the union of the pieces: edges split where another
// piece's corner lies on them, edges walked both ways cancelled, the rest
// chained into loops (taking the sharpest left turn where loops touch), and
// corners on straight runs dropped. False when the edges do not close.
bool merged_loops(PlaneMerge& pm, const std::vector<Polygon>& pieces, std::vector<Loop>& loops,
                  uint64_t& work) {
  std::vector<std::pair<uint32_t, uint32_t>> edges;
  for (const Polygon& piece : pieces) {
    Loop ids;
    for (Vec3 p : piece) {
      uint32_t id = pm.weld(p);
      if (ids.empty() || ids.back() != id) ids.push_back(id);
    }
    while (ids.size() > 1 && ids.front() == ids.back()) ids.pop_back();
    if (ids.size() < 3) continue;
    for (size_t i = 0; i < ids.size(); ++i) edges.push_back({ids[i], ids[(i + 1) % ids.size()]});
  }

  // Corners of one piece lying on another's edge (T-junctions).
  std::vector<uint32_t> by_u(pm.at2.size());
  for (uint32_t i = 0; i < by_u.size(); ++i) by_u[i] = i;
  std::sort(by_u.begin(), by_u.end(), [&pm](uint32_t a, uint32_t b) {
    return pm.at2[a].x < pm.at2[b].x || (pm.at2[a].x == pm.at2[b].x && a < b);
  });
  std::vector<std::pair<uint32_t, uint32_t>> walked;
  std::vector<std::pair<double, uint32_t>> on_edge;
  for (auto [a, b] : edges) {
    Vec3 pa = pm.at2[a], pb = pm.at2[b];
    Vec3 e = pb - pa;
    double len2 = dot(e, e);
    on_edge.clear();
    double u0 = std::min(pa.x, pb.x) - pm.eps, u1 = std::max(pa.x, pb.x) + pm.eps;
    auto first = std::lower_bound(by_u.begin(), by_u.end(), u0,
                                  [&pm](uint32_t id, double u) { return pm.at2[id].x < u; });
    for (auto it = first; it != by_u.end() && pm.at2[*it].x <= u1; ++it) {
      ++work;
      uint32_t v = *it;
      if (v == a || v == b) continue;
      Vec3 q = pm.at2[v];
      double t = dot(q - pa, e) / len2;
      if (!(t > 0 && t < 1)) continue;
      double off = std::fabs(cross2(e, q - pa)) / std::sqrt(len2);
      if (off <= pm.eps) on_edge.push_back({t, v});
    }
    std::sort(on_edge.begin(), on_edge.end());
    uint32_t from = a;
    for (auto [t, v] : on_edge) {
      if (v != from) walked.push_back({from, v});
      from = v;
    }
    if (from != b) walked.push_back({from, b});
  }
  std::sort(walked.begin(), walked.end());

  // Interior edges are walked once each way.
  std::vector<std::vector<uint32_t>> out(pm.at2.size());
  size_t remaining = 0;
  for (size_t i = 0; i < walked.size();) {
    size_t j = i;
    while (j < walked.size() && walked[j] == walked[i]) ++j;
    auto back = std::equal_range(walked.begin(), walked.end(), std::pair{walked[i].second, walked[i].first});
    long left = static_cast<long>(j - i) - static_cast<long>(back.second - back.first);
    for (long k = 0; k < left; ++k) {
      out[walked[i].first].push_back(walked[i].second);
      ++remaining;
    }
    i = j;
  }

  uint32_t cursor = 0;
  while (remaining > 0) {
    while (cursor < out.size() && out[cursor].empty()) ++cursor;
    if (cursor == out.size()) return false;
    auto start = out.begin() + cursor;
    Loop loop{cursor};
    uint32_t prev = cursor;
    uint32_t cur = start->front();
    start->erase(start->begin());
    --remaining;
    while (cur != loop.front()) {
      loop.push_back(cur);
      std::vector<uint32_t>& next = out[cur];
      if (next.empty() || loop.size() > pm.at2.size() + 1) return false;
      Vec3 din = pm.at2[cur] - pm.at2[prev];
      size_t best = 0;
      double best_angle = -10;
      for (size_t k = 0; k < next.size(); ++k) {
        Vec3 dout = pm.at2[next[k]] - pm.at2[cur];
        double angle = pseudo_angle(dot(din, dout), cross2(din, dout));
        if (angle > best_angle) {
          best_angle = angle;
          best = k;
        }
      }
      prev = cur;
      cur = next[best];
      next.erase(next.begin() + static_cast<long>(best));
      --remaining;
    }
    // Corners on a straight run carry nothing.
    bool dropped = true;
    while (dropped && loop.size() >= 3) {
      dropped = false;
      for (size_t i = 0; i < loop.size() && loop.size() >= 3; ++i) {
        Vec3 a = pm.at2[loop[(i + loop.size() - 1) % loop.size()]];
        Vec3 b = pm.at2[loop[i]];
        Vec3 c = pm.at2[loop[(i + 1) % loop.size()]];
        Vec3 ac = c - a;
        double len = length(ac);
        bool straight = len > 0 ? std::fabs(cross2(ac, b - a)) / len <= pm.eps && dot(b - a, c - b) > 0
                                : true;
        if (straight) {
          loop.erase(loop.begin() + static_cast<long>(i));
          dropped = true;
          --i;
        }
      }
    }
    if (loop.size() >= 3) loops.push_back(std::move(loop));
  }
  return true;
}

double loop_area2(const PlaneMerge& pm, const Loop& loop) {
  Polygon flat;
  flat.reserve(loop.size());
  for (uint32_t id : loop) flat.push_back(pm.at2[id]);
  return signed_area2(flat);
}

// Emits one plane's merged outlines; false when they do not triangulate
// (the caller then emits the pieces as they are).
bool emit_merged(ProductMesh& out, Vec3 n, const std::vector<Polygon>& pieces, double eps,
                 uint64_t& work) {
  PlaneMerge pm{n, plane_frame(n), pieces.front().front(), eps, {}, {}, {}};
  std::vector<Loop> loops;
  if (!merged_loops(pm, pieces, loops, work)) return false;

  std::vector<size_t> outers, holes;
  std::vector<double> areas(loops.size());
  for (size_t i = 0; i < loops.size(); ++i) {
    areas[i] = loop_area2(pm, loops[i]);
    if (std::fabs(areas[i]) <= eps * eps) continue;
    (areas[i] > 0 ? outers : holes).push_back(i);
  }
  std::vector<std::vector<size_t>> holes_of(loops.size());
  for (size_t h : holes) {
    // A hole belongs to the smallest outline around the middle of its
    // first edge.
    Vec3 probe = (pm.at2[loops[h][0]] + pm.at2[loops[h][1]]) * 0.5;
    size_t owner = loops.size();
    for (size_t o : outers) {
      Polygon flat;
      for (uint32_t id : loops[o]) flat.push_back(pm.at2[id]);
      if (!point_in_polygon(probe, flat)) continue;
      if (owner == loops.size() || areas[o] < areas[owner]) owner = o;
    }
    if (owner == loops.size()) return false;
    holes_of[owner].push_back(h);
  }

  ProductMesh staged;
  for (size_t o : outers) {
    Polygon outer;
    for (uint32_t id : loops[o]) outer.push_back(pm.at3[id]);
    if (holes_of[o].empty()) {
      emit_polygon(staged, outer, n);
      continue;
    }
    std::vector<Polygon> inner;
    for (size_t h : holes_of[o]) {
      Polygon hole;
      for (uint32_t id : loops[h]) hole.push_back(pm.at3[id]);
      inner.push_back(std::move(hole));
    }
    auto cut = triangulate_with_holes(outer, n, inner);
    if (!cut) return false;
    emit_triangulated(staged, cut->points, cut->triangles, n);
  }
  append_mesh(out, staged);
  return true;
}

void emit_group(ProductMesh& out, const Group& g, double eps, uint64_t& work) {
  if (g.pieces.empty()) return;
  // A lone piece is already one convex polygon: nothing to merge.
  if (g.pieces.size() > 1 && emit_merged(out, g.n, g.pieces, eps, work)) return;
  for (const Polygon& piece : g.pieces) emit_polygon(out, piece, g.n);
}

// First-operand triangles kept whole, copied with their vertices shared as
// before (turned round when the operand was).
void copy_whole(ProductMesh& out, const Operand& a, const std::vector<uint32_t>& sources) {
  const ProductMesh& m = *a.mesh;
  std::vector<uint32_t> remap(m.vertex_count(), UINT32_MAX);
  reserve_more(out.indices, 3 * sources.size());
  for (uint32_t t : sources) {
    uint32_t idx[3] = {m.indices[3 * size_t(t)], m.indices[3 * size_t(t) + 1],
                       m.indices[3 * size_t(t) + 2]};
    if (a.flipped) std::swap(idx[1], idx[2]);
    for (uint32_t i : idx) {
      if (remap[i] == UINT32_MAX) {
        remap[i] = static_cast<uint32_t>(out.vertex_count());
        out.positions.insert(out.positions.end(), {m.positions[3 * size_t(i)],
                                                   m.positions[3 * size_t(i) + 1],
                                                   m.positions[3 * size_t(i) + 2]});
        float s = a.flipped ? -1.0f : 1.0f;
        out.normals.insert(out.normals.end(), {s * m.normals[3 * size_t(i)],
                                               s * m.normals[3 * size_t(i) + 1],
                                               s * m.normals[3 * size_t(i) + 2]});
      }
      out.indices.push_back(remap[i]);
    }
  }
}

Polygon reversed(const Polygon& p) { return Polygon(p.rbegin(), p.rend()); }

}  // namespace

void append_mesh(ProductMesh& to, const ProductMesh& from) {
  uint32_t base = static_cast<uint32_t>(to.vertex_count());
  to.positions.insert(to.positions.end(), from.positions.begin(), from.positions.end());
  to.normals.insert(to.normals.end(), from.normals.begin(), from.normals.end());
  reserve_more(to.indices, from.indices.size());
  for (uint32_t i : from.indices) to.indices.push_back(base + i);
  to.cuts.add(from.cuts);
}

MeshBox mesh_box(const ProductMesh& mesh) {
  MeshBox box;
  for (size_t i = 0; i + 2 < mesh.positions.size(); i += 3) {
    for (int k = 0; k < 3; ++k) {
      box.min[k] = std::min(box.min[k], mesh.positions[i + k]);
      box.max[k] = std::max(box.max[k], mesh.positions[i + k]);
    }
  }
  return box;
}

namespace {

// Six times the signed volume a convex fragment adds, measured from
// `origin`.
double fragment_volume6(const Polygon& piece, Vec3 origin) {
  double v = 0;
  Vec3 p0 = piece[0] - origin;
  for (size_t i = 1; i + 1 < piece.size(); ++i) v += dot(p0, cross(piece[i] - origin, piece[i + 1] - origin));
  return v;
}

// The result when the operands' boxes do not meet: nothing to split.
void apart_result(BooleanResult& result, const Operand& a, const Operand& b, BooleanOp op) {
  result.outcome = BooleanOutcome::Done;
  // Nothing was cut, so nothing is checked.
  result.operands_closed = false;
  if (op == BooleanOp::Intersection) {
    result.changed = true;
    return;
  }
  std::vector<uint32_t> all(a.tris.size());
  for (uint32_t i = 0; i < all.size(); ++i) all[i] = a.tris[i].source;
  copy_whole(result.mesh, a, all);
  if (op == BooleanOp::Union) {
    ProductMesh second;
    std::vector<uint32_t> rest(b.tris.size());
    for (uint32_t i = 0; i < rest.size(); ++i) rest[i] = b.tris[i].source;
    copy_whole(second, b, rest);
    append_mesh(result.mesh, second);
    result.changed = true;
  }
  result.volume = a.volume + (op == BooleanOp::Union ? b.volume : 0);
}

}  // namespace

BooleanResult solid_boolean(const ProductMesh& a_mesh, const ProductMesh& b_mesh, BooleanOp op,
                            const BooleanLimits& limits, std::span<const uint32_t> b_parts) {
  BooleanResult result;
  if (a_mesh.indices.size() / 3 > limits.max_operand_triangles ||
      b_mesh.indices.size() / 3 > limits.max_operand_triangles) {
    result.outcome = BooleanOutcome::OverBudget;
    return result;
  }
  Operand a, b;
  if (!read_operand(a_mesh, a) || !read_operand(b_mesh, b) || a.tris.empty() || b.tris.empty()) {
    return result;
  }
  result.volume_first = a.volume;
  result.volume_second = b.volume;
  uint32_t part_count = 0;
  std::vector<uint32_t> part_of_b(b.tris.size(), 0);
  if (!b_parts.empty()) {
    for (uint32_t i = 0; i < b.tris.size(); ++i) {
      uint32_t source = b.tris[i].source;
      part_of_b[i] = source < b_parts.size() ? b_parts[source] : 0;
      part_count = std::max(part_count, part_of_b[i] + 1);
    }
  }
  part_count = std::max<uint32_t>(part_count, 1);
  std::vector<Box3> part_box(part_count);
  for (uint32_t i = 0; i < b.tris.size(); ++i) part_box[part_of_b[i]].grow(b.tris[i].box);
  result.common_by_part.assign(part_count, 0);

  Box3 all = a.box;
  all.grow(b.box);
  double size = std::max({all.hi.x - all.lo.x, all.hi.y - all.lo.y, all.hi.z - all.lo.z});
  double eps = std::max(size * kRelativeTolerance, 1e-12);
  uint64_t& work = result.work;
  if (!a.box.overlaps(b.box, eps)) {
    apart_result(result, a, b, op);
    return result;
  }
  // Only a difference is checked against its operands (openings, clippings).
  result.operands_closed =
      op == BooleanOp::Difference && mesh_closed_within(a_mesh, eps) && mesh_closed_within(b_mesh, eps);
  const Vec3 origin = (all.lo + all.hi) * 0.5;
  // Six times the volume each side of the result takes from the other.
  std::vector<double> common6(part_count, 0);
  // The first part whose box holds `c`; part_count when none does.
  auto part_at = [&](Vec3 c) -> uint32_t {
    for (uint32_t k = 0; k < part_count; ++k)
      if (part_box[k].contains(c, eps)) return k;
    return part_count;
  };

  std::vector<uint32_t> candidates, scratch;
  Groups groups(eps);
  // First operand: whole triangles stay as they are unless something of
  // their plane changes.
  for (uint32_t i = 0; i < a.tris.size(); ++i) {
    const Tri& t = a.tris[i];
    uint32_t g = groups.find(t.n, t.d);
    if (!t.box.overlaps(b.box, eps)) {
      if (keeps(op, true, Where::Outside)) {
        groups[g].sources.push_back(i);
      } else {
        groups[g].changed = true;
        result.changed = true;
      }
      continue;
    }
    b.index.overlapping(t.box, eps, candidates, work);
    std::vector<Polygon> pieces = fragments(t, b, candidates, eps, work);
    if (work > limits.max_work) {
      result.outcome = BooleanOutcome::OverBudget;
      return result;
    }
    if (pieces.size() > 1) groups[g].changed = true;
    for (Polygon& piece : pieces) {
      Vec3 c = centroid(piece);
      // Away from every part's box a piece is outside for sure: no rays.
      const uint32_t part = part_at(c);
      Where where = part < part_count ? classify(c, t.n, b, eps, work, scratch) : Where::Outside;
      if (where == Where::Inside || where == Where::OnSame) common6[part] += fragment_volume6(piece, origin);
      if (!keeps(op, true, where)) {
        groups[g].changed = true;
        result.changed = true;
        continue;
      }
      if (pieces.size() == 1) {
        groups[g].sources.push_back(i);
      } else {
        groups[g].pieces.push_back(std::move(piece));
      }
    }
  }
  // Second operand: whatever is kept is new to the result.
  for (uint32_t i = 0; i < b.tris.size(); ++i) {
    const Tri& t = b.tris[i];
    bool flip = op == BooleanOp::Difference;
    std::vector<Polygon> pieces;
    std::vector<Where> where;
    if (!t.box.overlaps(a.box, eps)) {
      pieces.push_back({t.p[0], t.p[1], t.p[2]});
      where.push_back(Where::Outside);
    } else {
      a.index.overlapping(t.box, eps, candidates, work);
      pieces = fragments(t, a, candidates, eps, work);
      for (const Polygon& piece : pieces) {
        Vec3 c = centroid(piece);
        Where w = a.box.contains(c, eps) ? classify(c, t.n, a, eps, work, scratch) : Where::Outside;
        if (w == Where::Inside) common6[part_of_b[i]] += fragment_volume6(piece, origin);
        where.push_back(w);
      }
    }
    if (work > limits.max_work) {
      result.outcome = BooleanOutcome::OverBudget;
      return result;
    }
    for (size_t k = 0; k < pieces.size(); ++k) {
      if (!keeps(op, false, where[k])) continue;
      uint32_t g = flip ? groups.find(-t.n, -t.d) : groups.find(t.n, t.d);
      groups[g].changed = true;
      result.changed = true;
      groups[g].pieces.push_back(flip ? reversed(pieces[k]) : std::move(pieces[k]));
    }
  }

  // Untouched planes first, in the first operand's order, then the rest
  // merged plane by plane.
  std::vector<uint32_t> whole;
  for (Group& g : groups.all()) {
    if (g.changed) {
      for (uint32_t i : g.sources) g.pieces.push_back({a.tris[i].p[0], a.tris[i].p[1], a.tris[i].p[2]});
      g.sources.clear();
    } else {
      whole.insert(whole.end(), g.sources.begin(), g.sources.end());
    }
  }
  std::sort(whole.begin(), whole.end());
  std::vector<uint32_t> sources;
  sources.reserve(whole.size());
  for (uint32_t i : whole) sources.push_back(a.tris[i].source);
  copy_whole(result.mesh, a, sources);
  for (const Group& g : groups.all()) {
    if (g.changed) emit_group(result.mesh, g, eps, work);
  }
  // Faces merged plane by plane meet their neighbours at corners computed
  // along different paths: make them one point and split edges they lie on.
  if (result.changed) seal_mesh(result.mesh, eps, work);
  if (work > limits.max_work) {
    result.mesh = ProductMesh{};
    result.outcome = BooleanOutcome::OverBudget;
    return result;
  }
  for (uint32_t k = 0; k < part_count; ++k) result.common_by_part[k] = common6[k] / 6;
  result.volume = enclosed_volume(result.mesh, origin);
  result.closed = mesh_closed(result.mesh);
  result.outcome = BooleanOutcome::Done;
  return result;
}

}  // namespace quarnix::geometry
