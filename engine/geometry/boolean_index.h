// The boolean kernel's spatial index: a bounding volume hierarchy over one
// operand's triangles, so that finding the triangles near a fragment or
// along a ray costs a walk down a tree instead of a scan of the operand.
//
// Queries answer sets (sorted ascending for the box query), so the shape of
// the tree never shows in the kernel's output: native and WebAssembly builds
// agree however their sorts order equal keys.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "geometry/placement.h"

namespace quarnix::geometry {

struct Box3 {
  Vec3 lo{1e308, 1e308, 1e308};
  Vec3 hi{-1e308, -1e308, -1e308};

  void grow(Vec3 p) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  void grow(const Box3& b) {
    grow(b.lo);
    grow(b.hi);
  }
  bool empty() const { return lo.x > hi.x; }
  bool overlaps(const Box3& o, double eps) const {
    return !(lo.x > o.hi.x + eps || o.lo.x > hi.x + eps || lo.y > o.hi.y + eps ||
             o.lo.y > hi.y + eps || lo.z > o.hi.z + eps || o.lo.z > hi.z + eps);
  }
  bool contains(Vec3 p, double eps) const {
    return p.x >= lo.x - eps && p.x <= hi.x + eps && p.y >= lo.y - eps && p.y <= hi.y + eps &&
           p.z >= lo.z - eps && p.z <= hi.z + eps;
  }
};

template <class Points>
Box3 box_of(const Points& points) {
  Box3 b;
  for (Vec3 p : points) b.grow(p);
  return b;
}

// One triangle of an operand with its plane: dot(n, p) = d.
struct Tri {
  std::array<Vec3, 3> p;
  Vec3 n;
  double d = 0;
  Box3 box;
  uint32_t source = 0;  // the triangle's position in the operand's index list
};

class TriangleIndex {
 public:
  // Indexes `tris` (kept by reference: they must outlive the index).
  void build(const std::vector<Tri>& tris);

  // Every triangle whose box overlaps `box` (grown by eps), ascending.
  // `visits` counts the nodes and triangles looked at.
  void overlapping(const Box3& box, double eps, std::vector<uint32_t>& out, uint64_t& visits) const;

  // Calls visit(triangle index) for every triangle whose box the ray from
  // `origin` along `dir` may meet (from -eps on); stops early, returning
  // false, when visit does.
  template <class Visit>
  bool along_ray(Vec3 origin, Vec3 dir, double eps, uint64_t& visits, Visit&& visit) const {
    return along_segment(origin, dir, 1e308, eps, visits, visit);
  }

  // along_ray, for the ray's first `reach` only.
  template <class Visit>
  bool along_segment(Vec3 origin, Vec3 dir, double reach, double eps, uint64_t& visits, Visit&& visit) const {
    Vec3 inv{1 / dir.x, 1 / dir.y, 1 / dir.z};
    return walk([&](const Box3& box) { return ray_meets(box, origin, dir, inv, reach, eps); }, visits, visit);
  }

 private:
  struct Node {
    Box3 box;
    uint32_t first = 0;  // leaf: first position in order_; inner: first child's node
    uint32_t count = 0;  // triangles of a leaf; 0 for an inner node
  };

  static bool ray_meets(const Box3& b, Vec3 o, Vec3 dir, Vec3 inv, double reach, double eps);

  // Calls visit(triangle index) for every triangle of the leaves whose
  // nodes `meets` lets through; stops early, returning false, when visit
  // does.
  template <class Meets, class Visit>
  bool walk(Meets&& meets, uint64_t& visits, Visit&& visit) const {
    if (nodes_.empty()) return true;
    uint32_t stack[64];
    int top = 0;
    stack[top++] = 0;
    while (top > 0) {
      const Node& node = nodes_[stack[--top]];
      ++visits;
      if (!meets(node.box)) continue;
      if (node.count > 0) {
        for (uint32_t k = 0; k < node.count; ++k) {
          ++visits;
          if (!visit(order_[node.first + k])) return false;
        }
        continue;
      }
      // Depth is bounded by the build (median splits), far below 64.
      stack[top++] = node.first;
      stack[top++] = node.first + 1;
    }
    return true;
  }

  const std::vector<Tri>* tris_ = nullptr;
  std::vector<Node> nodes_;
  std::vector<uint32_t> order_;
};

}  // namespace quarnix::geometry
