// The bounding volume hierarchy over an operand's triangles.
#include "geometry/boolean_index.h"

#include <cmath>
#include <tuple>

namespace quarnix::geometry {

namespace {

constexpr uint32_t kLeafSize = 4;

Vec3 middle(const Tri& t) { return (t.box.lo + t.box.hi) * 0.5; }

double axis_of(Vec3 p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

}  // namespace

// Splits with an explicit stack of ranges of order_, so each node owns one contiguous run and a
// leaf needs just a start and a count. An empty operand leaves no nodes, which walk() answers by
// visiting nothing.
void TriangleIndex::build(const std::vector<Tri>& tris) {
  tris_ = &tris;
  nodes_.clear();
  order_.resize(tris.size());
  for (uint32_t i = 0; i < order_.size(); ++i) order_[i] = i;
  if (tris.empty()) return;
  nodes_.reserve(2 * (tris.size() / kLeafSize + 1));

  struct Pending {
    uint32_t node, begin, end;
  };
  std::vector<Pending> pending;
  nodes_.push_back({});
  pending.push_back({0, 0, static_cast<uint32_t>(order_.size())});
  while (!pending.empty()) {
    Pending job = pending.back();
    pending.pop_back();
    Box3 box, centres;
    for (uint32_t k = job.begin; k < job.end; ++k) {
      box.grow(tris[order_[k]].box);
      centres.grow(middle(tris[order_[k]]));
    }
    // Nodes are reached by index, since the push_backs below may move the vector's storage.
    nodes_[job.node].box = box;
    uint32_t count = job.end - job.begin;
    Vec3 extent = centres.hi - centres.lo;
    int axis = extent.x >= extent.y && extent.x >= extent.z ? 0 : extent.y >= extent.z ? 1 : 2;
    // If all centres coincide, no axis can separate them, so the node becomes a leaf even with
    // more than kLeafSize triangles.
    if (count <= kLeafSize || !(axis_of(extent, axis) > 0)) {
      nodes_[job.node].first = job.begin;
      nodes_[job.node].count = count;
      continue;
    }
    // A full sort with the index as tie-break: the same tree in every build.
    std::sort(order_.begin() + job.begin, order_.begin() + job.end, [&](uint32_t a, uint32_t b) {
      double ka = axis_of(middle(tris[a]), axis), kb = axis_of(middle(tris[b]), axis);
      return ka < kb || (ka == kb && a < b);
    });
    // Halving by count keeps both sides non-empty: 5 triangles give 2 and 3.
    uint32_t mid = job.begin + count / 2;
    uint32_t left = static_cast<uint32_t>(nodes_.size());
    // The two children must stay adjacent, because walk() finds the second at first + 1.
    nodes_.push_back({});
    nodes_.push_back({});
    nodes_[job.node].first = left;
    nodes_[job.node].count = 0;
    pending.push_back({left, job.begin, mid});
    pending.push_back({left + 1, mid, job.end});
  }
}

void TriangleIndex::overlapping(const Box3& box, double eps, std::vector<uint32_t>& out,
                                uint64_t& visits) const {
  out.clear();
  walk([&](const Box3& node) { return node.overlaps(box, eps); }, visits, [&](uint32_t t) {
    // A leaf's box may overlap where this triangle's own does not, hence the second test.
    if ((*tris_)[t].box.overlaps(box, eps)) out.push_back(t);
    return true;
  });
  std::sort(out.begin(), out.end());
}

bool TriangleIndex::ray_meets(const Box3& b, Vec3 o, Vec3 dir, Vec3 inv, double reach, double eps) {
  double near = -eps, far = reach + eps;
  for (int axis = 0; axis < 3; ++axis) {
    double lo = axis_of(b.lo, axis) - eps, hi = axis_of(b.hi, axis) + eps;
    double origin = axis_of(o, axis);
    // A zero component has an infinite inverse, and 0 times infinity would give NaN, so the slab
    // is tested directly.
    if (axis_of(dir, axis) == 0) {
      if (origin < lo || origin > hi) return false;
      continue;
    }
    double r = axis_of(inv, axis);
    double t0 = (lo - origin) * r, t1 = (hi - origin) * r;
    // A negative direction enters by the high face: origin 5, direction -2, slab 1 to 3 and eps 0
    // give t0 = 2, t1 = 1, swapped to 1 and 2.
    if (t0 > t1) std::swap(t0, t1);
    near = std::max(near, t0);
    far = std::min(far, t1);
    if (near > far) return false;
  }
  return true;
}

}  // namespace quarnix::geometry
