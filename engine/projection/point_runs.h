// The binary side of a projection chunk: each primitive's points as a run
// of little-endian signed 32-bit (x, y) pairs in millimetres relative to the
// chunk's origin, runs back to back in primitive order. Limits keep one
// chunk bounded; breaking one rejects the chunk whole.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/result.h"
#include "geometry/placement.h"

namespace quarnix::projection {

constexpr uint64_t kMaxPrimitivePoints = 2000000;
constexpr uint64_t kMaxChunkPrimitives = 250000;
constexpr uint64_t kMaxChunkPoints = 2000000;
constexpr uint64_t kMaxChunkBlobBytes = 33554432;

// Where one primitive's run lies in the blob.
struct PointRun {
  uint64_t byte_offset = 0;
  uint64_t point_count = 0;
};

// Rounds half away from zero to a signed 64-bit integer, saturating at the
// ends of the range; NaN gives 0.
int64_t round_to_i64(double value);

class PointRunWriter {
 public:
  PointRunWriter(int64_t origin_x, int64_t origin_y, uint32_t chunk_id)
      : origin_x_(static_cast<double>(origin_x)), origin_y_(static_cast<double>(origin_y)),
        chunk_id_(chunk_id) {}

  // Appends one primitive's run. A primitive of fewer than two points is
  // skipped (`emitted` false). The failure is the message that rejects the
  // chunk ("coordinate delta out of i32 range; chunk rejected", "chunk
  // exceeds 250000 primitives", ...); the writer is then unusable.
  Status emit(std::span<const geometry::Vec3> points, bool& emitted);

  const std::vector<PointRun>& runs() const { return runs_; }
  std::vector<uint8_t>& blob() { return blob_; }

 private:
  double origin_x_, origin_y_;
  uint32_t chunk_id_;
  uint64_t point_total_ = 0;
  std::vector<PointRun> runs_;
  // Grown by doubling with explicit reservations, so that its capacity (a
  // reported working-set figure) is the same in every build.
  std::vector<uint8_t> blob_;
};

}  // namespace quarnix::projection
