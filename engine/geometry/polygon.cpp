// Polygon planes, outline normalisation, hole bridging and the strict ear
// clipper.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "geometry/polygon.h"
#include "geometry/triangulate_internal.h"

namespace quarnix::geometry {

namespace {

// Maps a double onto an integer whose order is the IEEE total order
// (-NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN), so sorting never meets
// an unordered pair.
int64_t total_order_key(double d) {
  int64_t i;
  std::memcpy(&i, &d, sizeof i);
  return i ^ static_cast<int64_t>(static_cast<uint64_t>(i >> 63) >> 1);
}

}  // namespace

std::optional<Vec3> newell_normal(std::span<const Vec3> points) {
  size_t n = points.size();
  if (n < 3) return std::nullopt;
  Vec3 sum{0, 0, 0};
  for (size_t i = 0; i < n; ++i) {
    Vec3 a = points[i], b = points[i + 1 == n ? 0 : i + 1];
    sum.x += (a.y - b.y) * (a.z + b.z);
    sum.y += (a.z - b.z) * (a.x + b.x);
    sum.z += (a.x - b.x) * (a.y + b.y);
  }
  double len = length(sum);
  if (!(len >= 1e-12) || !std::isfinite(len)) return std::nullopt;
  return sum / len;
}

PlaneFrame plane_frame(Vec3 n) {
  Vec3 a = std::fabs(n.x) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
  Vec3 u = a - n * dot(n, a);
  double len = length(u);
  u = len < 1e-12 ? Vec3{1, 0, 0} : u / len;
  return {u, cross(n, u)};
}

double signed_area2(std::span<const Vec3> polygon) {
  size_t n = polygon.size();
  if (n < 3) return 0.0;
  double sum = 0.0;
  for (size_t i = 0; i < n; ++i) {
    Vec3 a = polygon[i], b = polygon[i + 1 == n ? 0 : i + 1];
    sum += a.x * b.y - a.y * b.x;
  }
  return sum;
}

bool point_in_polygon(Vec3 p, std::span<const Vec3> polygon) {
  size_t n = polygon.size();
  bool inside = false;
  for (size_t i = 0; i < n; ++i) {
    Vec3 a = polygon[i], b = polygon[i == 0 ? n - 1 : i - 1];
    if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y)) {
      inside = !inside;
    }
  }
  return inside;
}

size_t key_vertex(std::span<const Vec3> polygon) {
  size_t best = 0;
  for (size_t i = 1; i < polygon.size(); ++i) {
    Vec3 p = polygon[i], b = polygon[best];
    if (p.x > b.x || (p.x == b.x && p.y > b.y)) best = i;
  }
  return best;
}

namespace {

bool same_point(Vec3 a, Vec3 b) {
  return std::fabs(a.x - b.x) <= 1e-9 && std::fabs(a.y - b.y) <= 1e-9 &&
         std::fabs(a.z - b.z) <= 1e-9;
}

}  // namespace

Polygon drop_repeated_points(std::span<const Vec3> outline) {
  Polygon out;
  out.reserve(outline.size());
  for (Vec3 p : outline) {
    if (out.empty() || !same_point(out.back(), p)) out.push_back(p);
  }
  while (out.size() >= 2 && same_point(out.back(), out.front())) out.pop_back();
  return out;
}

NormalisedOutline normalise_outline(std::span<const Vec3> outer, std::span<const Polygon> holes) {
  NormalisedOutline out;
  out.outer = drop_repeated_points(outer);
  double outer_area = signed_area2(out.outer);
  if (outer_area < 0) std::reverse(out.outer.begin(), out.outer.end());
  outer_area = std::fabs(outer_area);

  for (const Polygon& hole : holes) {
    Polygon copy = drop_repeated_points(hole);
    if (copy.size() < 3) continue;
    double a = signed_area2(copy);
    if (a == 0.0 || !std::isfinite(a) || std::fabs(a) >= outer_area) continue;
    if (a > 0) std::reverse(copy.begin(), copy.end());
    if (!point_in_polygon(copy[key_vertex(copy)], out.outer)) continue;
    out.holes.push_back(std::move(copy));
  }

  // Bridging goes from the rightmost hole inwards, so a later hole never
  // bridges across an earlier one's splice.
  std::stable_sort(out.holes.begin(), out.holes.end(), [](const Polygon& a, const Polygon& b) {
    Vec3 ka = a[key_vertex(a)], kb = b[key_vertex(b)];
    int64_t ax = total_order_key(ka.x), bx = total_order_key(kb.x);
    if (ax != bx) return ax > bx;
    return total_order_key(ka.y) < total_order_key(kb.y);
  });
  return out;
}

namespace {

// Strictly inside (a, b, c) by 1e-9 on either winding; points on or within
// about 1e-9 of an edge are outside.
bool strictly_inside(Vec3 p, Vec3 a, Vec3 b, Vec3 c) {
  const double eps = 1e-9;
  double d1 = cross2(b - p, c - p), d2 = cross2(c - p, a - p), d3 = cross2(a - p, b - p);
  return (d1 > eps && d2 > eps && d3 > eps) || (d1 < -eps && d2 < -eps && d3 < -eps);
}

// Walks from merged[bridge] into the hole at its vertex `mi`, once round the
// hole and back: each bridge is visited twice.
void splice(Polygon& merged, size_t bridge, const Polygon& hole, size_t mi) {
  Polygon out;
  out.reserve(merged.size() + hole.size() + 2);
  out.insert(out.end(), merged.begin(), merged.begin() + static_cast<ptrdiff_t>(bridge) + 1);
  for (size_t k = 0; k < hole.size(); ++k) out.push_back(hole[(mi + k) % hole.size()]);
  out.push_back(hole[mi]);
  out.push_back(merged[bridge]);
  out.insert(out.end(), merged.begin() + static_cast<ptrdiff_t>(bridge) + 1, merged.end());
  merged = std::move(out);
}

// The index of the merged vertex that a ray from the key vertex m towards
// +x finds to bridge to; nullopt when no edge of the merged polygon lies to
// the right of m.
std::optional<size_t> ray_bridge(const Polygon& merged, Vec3 m) {
  size_t n = merged.size();

  // Nearest edge crossed by the ray from M towards +x.
  bool found = false;
  double best_x = 0;
  size_t edge = 0;
  for (size_t i = 0; i < n; ++i) {
    Vec3 a = merged[i], b = merged[i + 1 == n ? 0 : i + 1];
    if (!((a.y <= m.y && m.y < b.y) || (b.y <= m.y && m.y < a.y))) continue;
    double x = a.x + (b.x - a.x) * ((m.y - a.y) / (b.y - a.y));
    if (x < m.x) continue;
    if (!found || x < best_x) {
      found = true;
      best_x = x;
      edge = i;
    }
  }
  if (!found) return std::nullopt;

  Vec3 hit{best_x, m.y, 0};
  size_t next = edge + 1 == n ? 0 : edge + 1;
  Vec3 ea = merged[edge], eb = merged[next];
  size_t p = (eb.x > ea.x || (eb.x == ea.x && eb.y > ea.y)) ? next : edge;

  // A reflex vertex inside (M, I, P) would block the sight line to P; the
  // one with the smallest angle to the ray (then the nearest) is visible.
  size_t bridge = p;
  bool have_candidate = false;
  double best_angle = 0, best_dist = 0;
  for (size_t k = 0; k < n; ++k) {
    if (k == p) continue;
    Vec3 prev = merged[k == 0 ? n - 1 : k - 1], v = merged[k], nxt = merged[k + 1 == n ? 0 : k + 1];
    if (!(cross2(v - prev, nxt - v) < 0)) continue;
    if (!strictly_inside(v, m, hit, merged[p])) continue;
    double angle = std::fabs(std::atan2(v.y - m.y, v.x - m.x));
    double dx = v.x - m.x, dy = v.y - m.y;
    double dist = std::sqrt(dx * dx + dy * dy);
    if (!have_candidate || angle < best_angle - 1e-12 ||
        (std::fabs(angle - best_angle) <= 1e-12 && dist < best_dist)) {
      have_candidate = true;
      best_angle = angle;
      best_dist = dist;
      bridge = k;
    }
  }
  return bridge;
}

// Splices the holes one after the other, each through the bridge that
// `choose`(merged, hole, key vertex index, holes still to come) picks.
template <class Choose>
std::optional<Polygon> bridge_each(std::span<const Vec3> outer, std::span<const Polygon> holes,
                                   Choose choose) {
  Polygon merged(outer.begin(), outer.end());
  for (size_t h = 0; h < holes.size(); ++h) {
    const Polygon& hole = holes[h];
    if (hole.size() < 3) return std::nullopt;
    size_t mi = key_vertex(hole);
    std::optional<size_t> bridge = choose(merged, hole, mi, holes.subspan(h + 1));
    if (!bridge) return std::nullopt;
    splice(merged, *bridge, hole, mi);
  }
  return merged;
}

}  // namespace

std::optional<Polygon> bridge_holes(std::span<const Vec3> outer, std::span<const Polygon> holes) {
  return bridge_each(outer, holes,
                     [](const Polygon& merged, const Polygon& hole, size_t mi, std::span<const Polygon>) {
                       return ray_bridge(merged, hole[mi]);
                     });
}

namespace {

// Positive when c lies to the left of the line from a through b.
double orient(Vec3 a, Vec3 b, Vec3 c) { return cross2(b - a, c - a); }

// Whether the corner of a counter-clockwise polygon at v (between prev and
// next) opens towards t: t lies strictly inside the interior angle there.
bool opens_towards(Vec3 prev, Vec3 v, Vec3 next, Vec3 t) {
  double turn = cross2(v - prev, next - v);
  bool left_of_out = orient(v, next, t) > 0, left_of_in = orient(prev, v, t) > 0;
  if (turn > 0) return left_of_out && left_of_in;
  if (turn < 0) return left_of_out || left_of_in;
  // A straight corner opens onto its left half-plane; a corner that turns
  // back on itself is the tip of a spike and opens onto nothing.
  if (dot(next - v, v - prev) > 0) return left_of_out;
  return false;
}

// Whether the edge a-b stands between m and v: the two segments share any
// point except v itself.
bool blocks_sight(Vec3 m, Vec3 v, Vec3 a, Vec3 b) {
  double da = orient(m, v, a), db = orient(m, v, b);
  if ((da > 0 && db > 0) || (da < 0 && db < 0)) return false;
  if (da == 0 && db == 0) {
    // On the same line: blocked where the edge overlaps the segment short
    // of v.
    Vec3 mv = v - m;
    double len2 = dot(mv, mv);
    double ta = dot(a - m, mv) / len2, tb = dot(b - m, mv) / len2;
    return !(std::max(ta, tb) < 0 || std::min(ta, tb) >= 1);
  }
  double dm = orient(a, b, m), dv = orient(a, b, v);
  if ((dm > 0 && dv > 0) || (dm < 0 && dv < 0)) return false;
  // The segments meet at one point; only meeting at v leaves the sight
  // line clear.
  return dv != 0;
}

bool sight_is_clear(Vec3 m, Vec3 v, std::span<const Vec3> loop) {
  size_t n = loop.size();
  for (size_t i = 0; i < n; ++i) {
    if (blocks_sight(m, v, loop[i], loop[i + 1 == n ? 0 : i + 1])) return false;
  }
  return true;
}

// Whether a bridge from m to merged[k] is a sound cut: the corner at k opens
// towards m and nothing of the merged polygon or of the holes still to come
// stands in between.
bool sound_bridge(const Polygon& merged, size_t k, Vec3 m, std::span<const Polygon> later) {
  size_t n = merged.size();
  Vec3 prev = merged[k == 0 ? n - 1 : k - 1], v = merged[k], next = merged[k + 1 == n ? 0 : k + 1];
  if (!opens_towards(prev, v, next, m) || !sight_is_clear(m, v, merged)) return false;
  for (const Polygon& other : later) {
    if (!sight_is_clear(m, v, other)) return false;
  }
  return true;
}

// Whether the line from m to v runs along the edge from v to w.
bool runs_along(Vec3 m, Vec3 v, Vec3 w) { return orient(m, v, w) == 0; }

constexpr size_t kFarthestCandidates = 64;

// Holes times points beyond which bridge_and_clip gives up: a second or two
// of edge tests at worst, and far beyond any face drawn so far.
constexpr size_t kBridgeWork = size_t{200} * 1000 * 1000;

// The index of the merged vertex that the hole's key vertex (hole[mi]) is
// bridged to, or nullopt when it sees none. `later` are the holes still to
// be spliced, which may stand in the way too.
std::optional<size_t> visible_vertex(const Polygon& merged, const Polygon& hole, size_t mi,
                                     std::span<const Polygon> later) {
  size_t n = merged.size(), h = hole.size();
  Vec3 m = hole[mi];
  Vec3 m_prev = hole[mi == 0 ? h - 1 : mi - 1], m_next = hole[mi + 1 == h ? 0 : mi + 1];
  // Only vertices to the right of m, or straight above it, can be seen from
  // the key vertex without looking through the hole itself. Nearest first.
  std::vector<std::pair<double, size_t>> candidates;
  for (size_t k = 0; k < n; ++k) {
    Vec3 v = merged[k];
    if (!(v.x > m.x || (v.x == m.x && v.y > m.y))) continue;
    Vec3 d = v - m;
    candidates.push_back({d.x * d.x + d.y * d.y, k});
  }
  std::sort(candidates.begin(), candidates.end());
  // Each candidate costs a look along every edge: on a large outline only
  // the nearest ones are tried, so a hole that sees nothing near gives up
  // rather than going quadratic.
  if (n + h > kFastClipThreshold && candidates.size() > kFarthestCandidates) {
    candidates.resize(kFarthestCandidates);
  }

  // A bridge that runs along an edge at either end leaves corners of no
  // area and points on the diagonals of would-be ears, which can lead the
  // strict clipper astray: such a bridge is taken only when no other
  // vertex is in sight.
  for (bool along_allowed : {false, true}) {
    for (auto [distance2, k] : candidates) {
      Vec3 prev = merged[k == 0 ? n - 1 : k - 1], v = merged[k], next = merged[k + 1 == n ? 0 : k + 1];
      if (!along_allowed && (runs_along(m, v, prev) || runs_along(m, v, next) ||
                             runs_along(v, m, m_prev) || runs_along(v, m, m_next))) {
        continue;
      }
      if (sound_bridge(merged, k, m, later)) return k;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<Polygon> bridge_holes_by_sight(std::span<const Vec3> outer,
                                             std::span<const Polygon> holes) {
  return bridge_each(outer, holes, visible_vertex);
}

namespace {

// On or inside the counter-clockwise triangle (a, b, c), within 1e-9, and
// not at one of its corners.
bool touches_triangle(Vec3 p, Vec3 a, Vec3 b, Vec3 c) {
  if (p == a || p == b || p == c) return false;
  const double eps = 1e-9;
  return cross2(b - p, c - p) >= -eps && cross2(c - p, a - p) >= -eps && cross2(a - p, b - p) >= -eps;
}

// Ear clipping without tolerance for doubt. The strict rules scan from the
// first vertex again after every ear. The rules for a polygon bridged by
// sight (`by_sight`) differ in two ways: a point on an ear's edges blocks it
// as well, unless it sits on a corner, because holes that line up put
// vertices on the diagonals of would-be ears and cutting such an ear runs
// the rest of the polygon over a hole; and the scan goes on from the ear
// just cut, which spares the quadratic restarts on faces with many holes.
std::optional<std::vector<Triangle>> clip_ears(std::span<const Vec3> polygon, bool by_sight) {
  size_t n = polygon.size();
  if (n < 3) return std::nullopt;
  // Both rules rescan the polygon for every ear, which large outlines
  // cannot afford.
  if (n > kFastClipThreshold) return fast_ear_clip(polygon);
  std::vector<uint32_t> idx(n);
  for (size_t i = 0; i < n; ++i) idx[i] = static_cast<uint32_t>(i);
  std::vector<Triangle> triangles;
  triangles.reserve(n - 2);

  size_t start = 0;
  while (idx.size() > 3) {
    size_t m = idx.size();
    bool clipped = false;
    for (size_t step = 0; step < m && !clipped; ++step) {
      size_t i = (start + step) % m;
      uint32_t prev = idx[i == 0 ? m - 1 : i - 1], cur = idx[i], next = idx[i + 1 == m ? 0 : i + 1];
      Vec3 a = polygon[prev], b = polygon[cur], c = polygon[next];
      if (!(cross2(b - a, c - a) > 1e-9)) continue;
      // Other points are compared by index, not position: the repeated
      // vertices of a bridge sit on the corner and so test as outside.
      bool blocked = false;
      for (uint32_t w : idx) {
        if (w == prev || w == cur || w == next) continue;
        Vec3 p = polygon[w];
        if (by_sight ? touches_triangle(p, a, b, c) : strictly_inside(p, a, b, c)) {
          blocked = true;
          break;
        }
      }
      if (blocked) continue;
      triangles.push_back({prev, cur, next});
      idx.erase(idx.begin() + static_cast<ptrdiff_t>(i));
      clipped = true;
      // The previous corner has a new neighbour: look there first.
      if (by_sight) start = i == 0 ? m - 2 : i - 1;
    }
    if (!clipped) return std::nullopt;
  }
  triangles.push_back({idx[0], idx[1], idx[2]});
  return triangles;
}

}  // namespace

std::optional<std::vector<Triangle>> ear_clip_strict(std::span<const Vec3> polygon) {
  return clip_ears(polygon, false);
}

namespace {

// Every ear turns left by construction, but the last triangle is whatever
// three points remain: turning right, it shows that the ears before it
// overlapped (over a hole, say) instead of covering the polygon once.
bool last_turns_left(std::span<const Vec3> polygon, std::span<const Triangle> triangles) {
  const Triangle& t = triangles.back();
  return cross2(polygon[t.b] - polygon[t.a], polygon[t.c] - polygon[t.a]) >= -1e-9;
}

}  // namespace

std::optional<TriangulatedPolygon> bridge_and_clip(std::span<const Vec3> outer,
                                                   std::span<const Polygon> holes) {
  // Every bridge is checked against every edge of the polygon so far and of
  // the holes still to come, so the work grows with holes times points: a
  // face past the bound is left to the caller's fallback, as one whose
  // holes cannot be bridged, rather than stalling the whole model.
  size_t total = outer.size();
  for (const Polygon& hole : holes) total += hole.size();
  if (holes.size() > kBridgeWork / std::max<size_t>(total, 1)) return std::nullopt;
  // The ray's bridges are kept only while each is a sound cut: a polygon
  // spliced through the wrong copy of a vertex, or across an edge, can still
  // fall apart into ears, ones that cover a hole.
  auto ray_if_sound = [](const Polygon& merged, const Polygon& hole, size_t mi,
                         std::span<const Polygon> later) -> std::optional<size_t> {
    auto bridge = ray_bridge(merged, hole[mi]);
    if (!bridge || !sound_bridge(merged, *bridge, hole[mi], later)) return std::nullopt;
    return bridge;
  };
  if (auto merged = bridge_each(outer, holes, ray_if_sound)) {
    auto triangles = ear_clip_strict(*merged);
    if (triangles && last_turns_left(*merged, *triangles)) {
      return TriangulatedPolygon{std::move(*merged), std::move(*triangles)};
    }
  }
  // The single ray goes wrong where it grazes another hole's corner or an
  // earlier bridge; looking for a vertex in plain sight does not.
  if (auto merged = bridge_holes_by_sight(outer, holes)) {
    auto triangles = clip_ears(*merged, true);
    if (triangles && last_turns_left(*merged, *triangles)) {
      return TriangulatedPolygon{std::move(*merged), std::move(*triangles)};
    }
  }
  return std::nullopt;
}

}  // namespace quarnix::geometry
