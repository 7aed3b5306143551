// The lenient clipper's allocation-free entry point, for the emitters.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "geometry/placement.h"

namespace quarnix::geometry {

// triangulate_simple of `points` (read back to front when `reversed`),
// appending n - 2 index triples plus `base` to `out`; nothing below 3 points.
void triangulate_simple_into(std::span<const Vec3> points, bool reversed, Vec3 normal,
                             uint32_t base, std::vector<uint32_t>& out);

}  // namespace quarnix::geometry
