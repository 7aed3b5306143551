// 3D polygons to triangles: the lenient ear clipper and polygons with holes.
#include <array>

#include "geometry/polygon.h"
#include "geometry/triangulate_internal.h"

namespace quarnix::geometry {

namespace {

Vec3 project(Vec3 p, Vec3 origin, const PlaneFrame& f) {
  Vec3 d = p - origin;
  return {dot(d, f.u), dot(d, f.v), 0.0};
}

Vec3 lift(Vec3 p, Vec3 origin, const PlaneFrame& f) {
  return finite_or_zero(origin + f.u * p.x + f.v * p.y);
}

// w lies inside or on (a, b, c) unless it is strictly on the outer side of
// one edge and strictly on the inner side of another.
bool blocks_ear(Vec3 w, Vec3 a, Vec3 b, Vec3 c) {
  double d1 = cross2(b - a, w - a), d2 = cross2(c - b, w - b), d3 = cross2(a - c, w - c);
  bool has_negative = d1 < 0 || d2 < 0 || d3 < 0;
  bool has_positive = d1 > 0 || d2 > 0 || d3 > 0;
  return !(has_negative && has_positive);
}

// Polygons of up to this many points (the 32-point circle among them) are
// clipped without touching the heap.
constexpr size_t kSmallPolygon = 40;

// Clips a flattened polygon, appending n - 2 triangles as index triples
// (plus `base`) to `out`; `idx` is scratch space for n indices.
void clip_lenient(std::span<const Vec3> flat, uint32_t* idx, uint32_t base,
                  std::vector<uint32_t>& out) {
  size_t n = flat.size();
  size_t start = out.size();
  if (n > kFastClipThreshold) {
    if (fast_ear_clip_into(flat, base, out)) return;
    // No ear in a large outline: a fan, as for small ones, not a quadratic
    // search.
    for (uint32_t k = 1; k + 1 < n; ++k) out.insert(out.end(), {base, base + k, base + k + 1});
    return;
  }
  for (size_t i = 0; i < n; ++i) idx[i] = static_cast<uint32_t>(i);
  size_t m = n;
  while (m > 3) {
    bool clipped = false;
    for (size_t i = 0; i < m && !clipped; ++i) {
      uint32_t prev = idx[i == 0 ? m - 1 : i - 1], cur = idx[i], next = idx[i + 1 == m ? 0 : i + 1];
      Vec3 a = flat[prev], b = flat[cur], c = flat[next];
      // Zero-area corners count as ears, so repeated and collinear points
      // are consumed instead of stalling the clipper.
      if (!(cross2(b - a, c - a) >= 0)) continue;
      bool blocked = false;
      for (size_t k = 0; k < m; ++k) {
        uint32_t w = idx[k];
        if (w == prev || w == cur || w == next) continue;
        if (blocks_ear(flat[w], a, b, c)) {
          blocked = true;
          break;
        }
      }
      if (blocked) continue;
      out.insert(out.end(), {base + prev, base + cur, base + next});
      for (size_t k = i; k + 1 < m; ++k) idx[k] = idx[k + 1];
      --m;
      clipped = true;
    }
    if (!clipped) {
      // No ear: the fan over the input order is the best guess.
      out.resize(start);
      for (uint32_t k = 1; k + 1 < n; ++k) out.insert(out.end(), {base, base + k, base + k + 1});
      return;
    }
  }
  out.insert(out.end(), {base + idx[0], base + idx[1], base + idx[2]});
}

}  // namespace

void triangulate_simple_into(std::span<const Vec3> points, bool reversed, Vec3 normal,
                             uint32_t base, std::vector<uint32_t>& out) {
  size_t n = points.size();
  if (n < 3) return;
  std::array<Vec3, kSmallPolygon> flat_small;
  std::array<uint32_t, kSmallPolygon> idx_small;
  std::vector<Vec3> flat_big;
  std::vector<uint32_t> idx_big;
  Vec3* flat = flat_small.data();
  uint32_t* idx = idx_small.data();
  if (n > kSmallPolygon) {
    flat_big.resize(n);
    idx_big.resize(n);
    flat = flat_big.data();
    idx = idx_big.data();
  }
  PlaneFrame frame = plane_frame(normal);
  Vec3 origin = points[reversed ? n - 1 : 0];
  for (size_t i = 0; i < n; ++i) flat[i] = project(points[reversed ? n - 1 - i : i], origin, frame);
  clip_lenient({flat, n}, idx, base, out);
}

std::vector<Triangle> triangulate_simple(std::span<const Vec3> points, Vec3 normal) {
  std::vector<uint32_t> flat_indices;
  triangulate_simple_into(points, false, normal, 0, flat_indices);
  std::vector<Triangle> out;
  out.reserve(flat_indices.size() / 3);
  for (size_t k = 0; k < flat_indices.size(); k += 3) {
    out.push_back({flat_indices[k], flat_indices[k + 1], flat_indices[k + 2]});
  }
  return out;
}

std::optional<TriangulatedPolygon> triangulate_with_holes(std::span<const Vec3> outer, Vec3 normal,
                                                          std::span<const Polygon> holes) {
  if (holes.empty() || outer.empty()) return std::nullopt;
  PlaneFrame frame = plane_frame(normal);
  Vec3 origin = outer[0];

  Polygon flat_outer(outer.size());
  for (size_t i = 0; i < outer.size(); ++i) flat_outer[i] = project(outer[i], origin, frame);
  std::vector<Polygon> flat_holes(holes.size());
  for (size_t h = 0; h < holes.size(); ++h) {
    flat_holes[h].resize(holes[h].size());
    for (size_t i = 0; i < holes[h].size(); ++i) flat_holes[h][i] = project(holes[h][i], origin, frame);
  }

  // A face drawn without one of its holes would look whole; callers would
  // rather draw it filled on purpose, so any dropped hole fails here.
  NormalisedOutline normalised = normalise_outline(flat_outer, flat_holes);
  if (normalised.holes.size() != holes.size()) return std::nullopt;
  auto cut = bridge_and_clip(normalised.outer, normalised.holes);
  if (!cut) return std::nullopt;
  for (Vec3& p : cut->points) p = lift(p, origin, frame);
  return cut;
}

}  // namespace quarnix::geometry
