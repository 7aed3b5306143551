// Ear clipping for large outlines: the corners live in a ring, and the
// reflex corners that could block an ear are found through a z-order index
// instead of a scan of the whole outline, so an outline of tens of thousands
// of points clips in about n log n instead of n squared.
#include <algorithm>
#include <cmath>

#include "geometry/polygon.h"
#include "geometry/triangulate_internal.h"

namespace quarnix::geometry {

namespace {

constexpr int32_t kNone = -1;

struct Node {
  uint32_t i = 0;  // index into the caller's points
  double x = 0, y = 0;
  uint32_t z = 0;
  int32_t prev = kNone, next = kNone, prev_z = kNone, next_z = kNone;
};

// Spreads the low 16 bits of v to the even bits.
uint32_t spread_bits(uint32_t v) {
  v &= 0xffff;
  v = (v | (v << 8)) & 0x00ff00ff;
  v = (v | (v << 4)) & 0x0f0f0f0f;
  v = (v | (v << 2)) & 0x33333333;
  v = (v | (v << 1)) & 0x55555555;
  return v;
}

class Clipper {
 public:
  Clipper(std::span<const Vec3> points, bool reverse) {
    size_t n = points.size();
    nodes_.resize(n);
    min_x_ = max_x_ = points[0].x;
    min_y_ = max_y_ = points[0].y;
    for (const Vec3& p : points) {
      min_x_ = std::min(min_x_, p.x);
      max_x_ = std::max(max_x_, p.x);
      min_y_ = std::min(min_y_, p.y);
      max_y_ = std::max(max_y_, p.y);
    }
    double extent = std::max(max_x_ - min_x_, max_y_ - min_y_);
    scale_ = extent > 0 ? 32767.0 / extent : 0.0;
    for (size_t k = 0; k < n; ++k) {
      size_t i = reverse ? n - 1 - k : k;
      Node& node = nodes_[k];
      node.i = static_cast<uint32_t>(i);
      node.x = points[i].x;
      node.y = points[i].y;
      node.z = z_of(node.x, node.y);
      node.prev = static_cast<int32_t>(k == 0 ? n - 1 : k - 1);
      node.next = static_cast<int32_t>(k + 1 == n ? 0 : k + 1);
    }
    // Ties in z are ordered by ring position, so the index never depends on
    // the sort's whims.
    std::vector<int32_t> order(n);
    for (size_t k = 0; k < n; ++k) order[k] = static_cast<int32_t>(k);
    std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
      if (nodes_[a].z != nodes_[b].z) return nodes_[a].z < nodes_[b].z;
      return a < b;
    });
    for (size_t k = 0; k < n; ++k) {
      nodes_[order[k]].prev_z = k == 0 ? kNone : order[k - 1];
      nodes_[order[k]].next_z = k + 1 == n ? kNone : order[k + 1];
    }
  }

  // Appends the triangles as index triples of the caller's points (wound
  // like the ring); false, with nothing appended, when no ear is left to cut
  // or the work bound runs out.
  bool clip(std::vector<uint32_t>& out, uint32_t base, bool flip) {
    size_t n = nodes_.size();
    size_t start = out.size();
    size_t remaining = n;
    // Outlines that clip at all need a handful of ear tests per corner; the
    // bound only keeps a pathological outline from going quadratic.
    uint64_t budget = uint64_t{64} * n + 1024;
    // The z-order walks are bounded too: slivers that span the outline can
    // make each walk long.
    visits_left_ = uint64_t{1024} * n + 10000000;
    int32_t ear = 0, stop = 0;
    while (remaining > 3) {
      if (budget-- == 0 || visits_left_ == 0) break;
      int32_t prev = nodes_[ear].prev, next = nodes_[ear].next;
      if (is_ear(ear)) {
        push(out, base, flip, prev, ear, next);
        remove(ear);
        --remaining;
        // Moving two on spares a fan of slivers round one corner.
        ear = nodes_[next].next;
        stop = ear;
        continue;
      }
      ear = next;
      if (ear == stop) break;
    }
    if (remaining > 3) {
      out.resize(start);
      return false;
    }
    push(out, base, flip, nodes_[ear].prev, ear, nodes_[ear].next);
    return true;
  }

 private:
  uint32_t z_of(double x, double y) const {
    double fx = (x - min_x_) * scale_, fy = (y - min_y_) * scale_;
    uint32_t ix = static_cast<uint32_t>(std::clamp(fx, 0.0, 32767.0));
    uint32_t iy = static_cast<uint32_t>(std::clamp(fy, 0.0, 32767.0));
    return spread_bits(ix) | (spread_bits(iy) << 1);
  }

  void push(std::vector<uint32_t>& out, uint32_t base, bool flip, int32_t a, int32_t b, int32_t c) {
    uint32_t ia = base + nodes_[a].i, ib = base + nodes_[b].i, ic = base + nodes_[c].i;
    if (flip) {
      out.insert(out.end(), {ic, ib, ia});
    } else {
      out.insert(out.end(), {ia, ib, ic});
    }
  }

  void remove(int32_t k) {
    Node& node = nodes_[k];
    nodes_[node.prev].next = node.next;
    nodes_[node.next].prev = node.prev;
    if (node.prev_z != kNone) nodes_[node.prev_z].next_z = node.next_z;
    if (node.next_z != kNone) nodes_[node.next_z].prev_z = node.prev_z;
  }

  static Vec3 at(const Node& n) { return {n.x, n.y, 0.0}; }

  // Whether corner p of the ring can block an ear (a, b, c): a reflex or
  // straight corner inside or on the triangle. A convex corner inside
  // always comes with a reflex one, so it need not be looked at. Points on a
  // corner of the ear are the second visit of a bridge vertex or a
  // self-touching outline and do not block.
  bool blocks(int32_t k, Vec3 a, Vec3 b, Vec3 c) const {
    const Node& p = nodes_[k];
    Vec3 w = at(p);
    if (w == a || w == b || w == c) return false;
    double d1 = cross2(b - a, w - a), d2 = cross2(c - b, w - b), d3 = cross2(a - c, w - c);
    if (!(d1 >= 0 && d2 >= 0 && d3 >= 0)) return false;
    Vec3 pp = at(nodes_[p.prev]), pn = at(nodes_[p.next]);
    return cross2(w - pp, pn - w) <= 0;
  }

  bool is_ear(int32_t ear) {
    const Node& e = nodes_[ear];
    Vec3 a = at(nodes_[e.prev]), b = at(e), c = at(nodes_[e.next]);
    double turn = cross2(b - a, c - a);
    if (!(turn >= 0)) return false;
    // Zero-area corners are consumed as ears, so repeated and collinear
    // points never stall the clipper.
    if (turn == 0) return true;
    uint32_t min_z = z_of(std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}));
    uint32_t max_z = z_of(std::max({a.x, b.x, c.x}), std::max({a.y, b.y, c.y}));
    for (int32_t k = e.prev_z; k != kNone && nodes_[k].z >= min_z; k = nodes_[k].prev_z) {
      if (visits_left_ == 0) return false;
      --visits_left_;
      if (k != e.prev && k != e.next && blocks(k, a, b, c)) return false;
    }
    for (int32_t k = e.next_z; k != kNone && nodes_[k].z <= max_z; k = nodes_[k].next_z) {
      if (visits_left_ == 0) return false;
      --visits_left_;
      if (k != e.prev && k != e.next && blocks(k, a, b, c)) return false;
    }
    return true;
  }

  std::vector<Node> nodes_;
  // 64-bit so the bound is the same in WebAssembly.
  uint64_t visits_left_ = 0;
  double min_x_ = 0, max_x_ = 0, min_y_ = 0, max_y_ = 0, scale_ = 0;
};

}  // namespace

bool fast_ear_clip_into(std::span<const Vec3> flat, uint32_t base, std::vector<uint32_t>& out) {
  size_t n = flat.size();
  if (n < 3 || n > static_cast<size_t>(INT32_MAX)) return false;
  for (const Vec3& p : flat) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  }
  // A clockwise outline is clipped back to front; its triangles still wind
  // like the outline as given.
  bool reverse = signed_area2(flat) < 0;
  Clipper clipper(flat, reverse);
  return clipper.clip(out, base, reverse);
}

std::optional<std::vector<Triangle>> fast_ear_clip(std::span<const Vec3> flat) {
  std::vector<uint32_t> indices;
  indices.reserve(flat.size() < 3 ? 0 : 3 * (flat.size() - 2));
  if (!fast_ear_clip_into(flat, 0, indices)) return std::nullopt;
  std::vector<Triangle> out;
  out.reserve(indices.size() / 3);
  for (size_t k = 0; k < indices.size(); k += 3) out.push_back({indices[k], indices[k + 1], indices[k + 2]});
  return out;
}

}  // namespace quarnix::geometry
