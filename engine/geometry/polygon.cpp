// Polygon planes, outline normalisation, hole bridging and the strict ear
// clipper.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "geometry/polygon.h"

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

NormalisedOutline normalise_outline(std::span<const Vec3> outer, std::span<const Polygon> holes) {
  NormalisedOutline out;
  out.outer.assign(outer.begin(), outer.end());
  double outer_area = signed_area2(out.outer);
  if (outer_area < 0) std::reverse(out.outer.begin(), out.outer.end());
  outer_area = std::fabs(outer_area);

  for (const Polygon& hole : holes) {
    if (hole.size() < 3) continue;
    double a = signed_area2(hole);
    if (a == 0.0 || !std::isfinite(a) || std::fabs(a) >= outer_area) continue;
    Polygon copy = hole;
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

// Splices one clockwise hole into the merged polygon; false when no edge of
// the merged polygon lies to the right of the hole's key vertex.
bool bridge_one(Polygon& merged, const Polygon& hole) {
  size_t n = merged.size();
  size_t mi = key_vertex(hole);
  Vec3 m = hole[mi];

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
  if (!found) return false;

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

  Polygon out;
  out.reserve(n + hole.size() + 2);
  out.insert(out.end(), merged.begin(), merged.begin() + static_cast<ptrdiff_t>(bridge) + 1);
  for (size_t k = 0; k < hole.size(); ++k) out.push_back(hole[(mi + k) % hole.size()]);
  out.push_back(hole[mi]);
  out.push_back(merged[bridge]);
  out.insert(out.end(), merged.begin() + static_cast<ptrdiff_t>(bridge) + 1, merged.end());
  merged = std::move(out);
  return true;
}

}  // namespace

std::optional<Polygon> bridge_holes(std::span<const Vec3> outer, std::span<const Polygon> holes) {
  Polygon merged(outer.begin(), outer.end());
  for (const Polygon& hole : holes) {
    if (hole.size() < 3 || !bridge_one(merged, hole)) return std::nullopt;
  }
  return merged;
}

std::optional<std::vector<Triangle>> ear_clip_strict(std::span<const Vec3> polygon) {
  size_t n = polygon.size();
  if (n < 3) return std::nullopt;
  std::vector<uint32_t> idx(n);
  for (size_t i = 0; i < n; ++i) idx[i] = static_cast<uint32_t>(i);
  std::vector<Triangle> triangles;
  triangles.reserve(n - 2);

  while (idx.size() > 3) {
    size_t m = idx.size();
    bool clipped = false;
    for (size_t i = 0; i < m && !clipped; ++i) {
      uint32_t prev = idx[i == 0 ? m - 1 : i - 1], cur = idx[i], next = idx[i + 1 == m ? 0 : i + 1];
      Vec3 a = polygon[prev], b = polygon[cur], c = polygon[next];
      if (!(cross2(b - a, c - a) > 1e-9)) continue;
      // Other points are compared by index, not position: the repeated
      // vertices of a bridge sit on the corner and so test as outside.
      bool blocked = false;
      for (uint32_t w : idx) {
        if (w == prev || w == cur || w == next) continue;
        if (strictly_inside(polygon[w], a, b, c)) {
          blocked = true;
          break;
        }
      }
      if (blocked) continue;
      triangles.push_back({prev, cur, next});
      idx.erase(idx.begin() + static_cast<ptrdiff_t>(i));
      clipped = true;
    }
    if (!clipped) return std::nullopt;
  }
  triangles.push_back({idx[0], idx[1], idx[2]});
  return triangles;
}

}  // namespace quarnix::geometry
