/*
 * Turns points into little-endian offset pairs and appends them to one chunk's blob.
 * PointRunWriter::emit walks the points twice: the first pass and the limit checks only read, the
 * second writes. The run list, the point total and the blob therefore advance together or, on a
 * failed check, stay as they were.
 */
#include "projection/point_runs.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace quarnix::projection {
namespace {

// Shifts fix the byte order whatever the host uses, and the unsigned copy gives negatives their
// two's complement bytes: -2 becomes fe ff ff ff.
void put_i32(uint8_t* out, int32_t value) {
  const auto u = static_cast<uint32_t>(value);
  out[0] = static_cast<uint8_t>(u);
  out[1] = static_cast<uint8_t>(u >> 8);
  out[2] = static_cast<uint8_t>(u >> 16);
  out[3] = static_cast<uint8_t>(u >> 24);
}

// The offset rounded half away from zero, when it fits a signed 32-bit
// integer (NaN never does).
bool delta_i32(double value, int32_t& out) {
  const double r = std::round(value);
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) return false;
  out = static_cast<int32_t>(r);
  return true;
}

}  // namespace

int64_t round_to_i64(double value) {
  if (std::isnan(value)) return 0;
  const double r = std::round(value);
  // This double is 2^63, one above INT64_MAX, so the test needs >=; -2^63 is itself a valid result
  // and passes the next test.
  if (r >= 9223372036854775808.0) return INT64_MAX;
  if (r < -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(r);
}

Status PointRunWriter::emit(std::span<const geometry::Vec3> points, bool& emitted) {
  emitted = false;
  if (points.size() < 2) return {};
  if (points.size() > kMaxPrimitivePoints) {
    return fail("primitive exceeds " + std::to_string(kMaxPrimitivePoints) + " points");
  }
  // Every offset is checked before anything else, then the limits, and
  // only then does the blob grow: a rejected run never takes memory.
  for (const geometry::Vec3& p : points) {
    int32_t dx, dy;
    if (!delta_i32(p.x - origin_x_, dx) || !delta_i32(p.y - origin_y_, dy)) {
      return fail("coordinate delta out of i32 range; chunk rejected");
    }
  }
  const uint64_t run_bytes = static_cast<uint64_t>(points.size()) * 8;
  const uint64_t start = blob_.size();
  if (run_bytes > kMaxChunkBlobBytes) {
    return fail("chunk " + std::to_string(chunk_id_) + " blob exceeds " +
                std::to_string(kMaxChunkBlobBytes) + " bytes");
  }
  if (runs_.size() >= kMaxChunkPrimitives) {
    return fail("chunk exceeds " + std::to_string(kMaxChunkPrimitives) + " primitives");
  }
  if (point_total_ + points.size() > kMaxChunkPoints) {
    return fail("chunk exceeds " + std::to_string(kMaxChunkPoints) + " points");
  }
  if (start + run_bytes > kMaxChunkBlobBytes) {
    return fail("chunk exceeds " + std::to_string(kMaxChunkBlobBytes) + " bytes");
  }
  if (start + run_bytes > blob_.capacity()) {
    const uint64_t doubled = std::min<uint64_t>(2 * blob_.capacity(), kMaxChunkBlobBytes);
    // The larger value wins: with a full capacity of 800, a 3-point run reserves 1600, while the
    // first run, with nothing to double, reserves just its own size.
    blob_.reserve(static_cast<size_t>(std::max<uint64_t>(doubled, start + run_bytes)));
  }
  blob_.resize(static_cast<size_t>(start + run_bytes));
  uint8_t* out = blob_.data() + start;
  for (const geometry::Vec3& p : points) {
    int32_t dx = 0, dy = 0;
    // The first pass proved that these offsets fit, so the results need no check.
    delta_i32(p.x - origin_x_, dx);
    delta_i32(p.y - origin_y_, dy);
    put_i32(out, dx);
    put_i32(out + 4, dy);
    out += 8;
  }
  point_total_ += points.size();
  runs_.push_back({start, points.size()});
  emitted = true;
  return {};
}

}  // namespace quarnix::projection
