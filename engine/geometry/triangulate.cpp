// 3D polygons to triangles: the lenient ear clipper and polygons with holes.
#include "geometry/polygon.h"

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

std::vector<Triangle> fan(size_t n) {
  std::vector<Triangle> out;
  out.reserve(n - 2);
  for (size_t k = 1; k + 1 < n; ++k) {
    out.push_back({0, static_cast<uint32_t>(k), static_cast<uint32_t>(k + 1)});
  }
  return out;
}

}  // namespace

std::vector<Triangle> triangulate_simple(std::span<const Vec3> points, Vec3 normal) {
  size_t n = points.size();
  if (n < 3) return {};
  PlaneFrame frame = plane_frame(normal);
  std::vector<Vec3> flat(n);
  for (size_t i = 0; i < n; ++i) flat[i] = project(points[i], points[0], frame);

  std::vector<uint32_t> idx(n);
  for (size_t i = 0; i < n; ++i) idx[i] = static_cast<uint32_t>(i);
  std::vector<Triangle> triangles;
  triangles.reserve(n - 2);

  while (idx.size() > 3) {
    size_t m = idx.size();
    bool clipped = false;
    for (size_t i = 0; i < m && !clipped; ++i) {
      uint32_t prev = idx[i == 0 ? m - 1 : i - 1], cur = idx[i], next = idx[i + 1 == m ? 0 : i + 1];
      Vec3 a = flat[prev], b = flat[cur], c = flat[next];
      // Zero-area corners count as ears, so repeated and collinear points
      // are consumed instead of stalling the clipper.
      if (!(cross2(b - a, c - a) >= 0)) continue;
      bool blocked = false;
      for (uint32_t w : idx) {
        if (w == prev || w == cur || w == next) continue;
        if (blocks_ear(flat[w], a, b, c)) {
          blocked = true;
          break;
        }
      }
      if (blocked) continue;
      triangles.push_back({prev, cur, next});
      idx.erase(idx.begin() + static_cast<ptrdiff_t>(i));
      clipped = true;
    }
    if (!clipped) return fan(n);
  }
  triangles.push_back({idx[0], idx[1], idx[2]});
  return triangles;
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
  auto merged = bridge_holes(normalised.outer, normalised.holes);
  if (!merged) return std::nullopt;
  auto triangles = ear_clip_strict(*merged);
  if (!triangles) return std::nullopt;

  TriangulatedPolygon out;
  out.points.reserve(merged->size());
  for (Vec3 p : *merged) out.points.push_back(lift(p, origin, frame));
  out.triangles = std::move(*triangles);
  return out;
}

}  // namespace quarnix::geometry
