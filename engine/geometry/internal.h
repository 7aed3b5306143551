// Small helpers shared by the kernel's source files; not part of its
// interface.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "common/ascii.h"

namespace quarnix::geometry {

// Counters that could overflow stop at the largest value instead.
inline uint64_t saturating_add(uint64_t a, uint64_t b) {
  uint64_t s = a + b;
  return s < a ? std::numeric_limits<uint64_t>::max() : s;
}

inline uint64_t saturating_mul(uint64_t a, uint64_t b) {
  if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) {
    return std::numeric_limits<uint64_t>::max();
  }
  return a * b;
}

// Makes room for `count` more elements, growing geometrically so that many
// small appends to one product mesh stay linear.
template <class T>
void reserve_more(std::vector<T>& v, size_t count) {
  size_t needed = v.size() + count;
  if (needed > v.capacity()) v.reserve(std::max(needed, 2 * v.capacity()));
}

}  // namespace quarnix::geometry
