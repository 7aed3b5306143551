// The lenient clipper's allocation-free entry point, for the emitters.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "geometry/placement.h"
#include "geometry/polygon.h"

namespace quarnix::geometry {

// triangulate_simple of `points` (read back to front when `reversed`),
// appending n - 2 index triples plus `base` to `out`; nothing below 3 points.
void triangulate_simple_into(std::span<const Vec3> points, bool reversed, Vec3 normal,
                             uint32_t base, std::vector<uint32_t>& out);

// Outlines of more points than this are clipped by fast_ear_clip; smaller
// ones keep the quadratic clippers, whose triangles earlier output was built
// from.
constexpr size_t kFastClipThreshold = 1000;

// Ear clipping in about n log n for a flattened outline (x, y; either
// winding), appending n - 2 index triples plus `base` that wind like the
// outline. False, with nothing appended, when the outline is not finite or
// no ear can be found; the work is bounded either way.
bool fast_ear_clip_into(std::span<const Vec3> flat, uint32_t base, std::vector<uint32_t>& out);
std::optional<std::vector<Triangle>> fast_ear_clip(std::span<const Vec3> flat);

}  // namespace quarnix::geometry
