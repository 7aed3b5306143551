/*
 * Drives PointRunWriter, which packs polylines into one byte blob of little-endian i32 pairs
 * relative to an origin, and checks its run table, rounding and limits. Points go in through emit,
 * whose flag tells whether a run was stored; runs() and blob() then show the result. A successful
 * status with the flag false means the input was skipped.
 */
#include "projection/point_runs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace quarnix::projection {
namespace {

using geometry::Vec3;

// The x values repeat from 0 to 999, so however long the line is, its coordinates stay in range
// and just the count limits can refuse it.
std::vector<Vec3> line(size_t n) {
  std::vector<Vec3> points(n);
  for (size_t i = 0; i < n; ++i) points[i] = {static_cast<double>(i % 1000), 1.0, 0.0};
  return points;
}

int32_t i32_at(const std::vector<uint8_t>& blob, size_t offset) {
  // The top byte is widened to unsigned before the shift because a value of 128 or more would
  // otherwise reach the sign bit of an int. The memcpy then keeps the bits of negative numbers.
  const uint32_t u = blob[offset] | (blob[offset + 1] << 8) | (blob[offset + 2] << 16) |
                     (static_cast<uint32_t>(blob[offset + 3]) << 24);
  int32_t v;
  std::memcpy(&v, &u, 4);
  return v;
}

TEST(PointRuns, OffsetsFromTheOriginRoundHalfAwayFromZero) {
  PointRunWriter w(-150, 1000, 0);
  bool emitted = false;
  // The origin is subtracted before rounding: -149.5 - (-150) is 0.5 and becomes 1, whereas
  // rounding -149.5 first would give 0. The z value of 7 leaves no trace in the blob.
  ASSERT_TRUE(w.emit(std::vector<Vec3>{{-150, 1000, 7}, {-149.5, 999.5, 0}, {-150.4, 998.6, 0}}, emitted).ok());
  EXPECT_TRUE(emitted);
  // One point is no line: skipped, and it takes no id.
  ASSERT_TRUE(w.emit(std::vector<Vec3>{{0, 0, 0}}, emitted).ok());
  EXPECT_FALSE(emitted);
  ASSERT_TRUE(w.emit(std::vector<Vec3>{{0, 0, 0}, {1, 1, 0}}, emitted).ok());
  ASSERT_EQ(w.runs().size(), 2u);
  // Three points of two 4-byte values take 24 bytes, so the second stored run starts there.
  EXPECT_EQ(w.runs()[1].byte_offset, 24u);
  EXPECT_EQ(w.runs()[1].point_count, 2u);
  const std::vector<uint8_t>& blob = w.blob();
  ASSERT_EQ(blob.size(), 40u);
  const int32_t want[] = {0, 0, 1, -1, 0, -1, 150, -1000, 151, -999};
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(i32_at(blob, 4 * i), want[i]) << i;
  EXPECT_EQ(blob[8], 1);  // little-endian
}

TEST(PointRuns, CoordinateDeltaBoundary) {
  struct Case {
    double x;
    bool ok;
  };
  // The rounded offset decides: 2147483647.49 still rounds to the i32 maximum, 2147483647.5 goes
  // one past it. NaN is refused, although round_to_i64 alone would turn it into 0.
  const Case cases[] = {
      {2147483647.0, true},   {2147483647.49, true},  {2147483647.5, false}, {2147483648.0, false},
      {-2147483648.0, true},  {-2147483648.49, true}, {-2147483648.5, false}, {NAN, false},
  };
  for (const Case& c : cases) {
    PointRunWriter w(0, 0, 3);
    bool emitted = false;
    const Status s = w.emit(std::vector<Vec3>{{0, 0, 0}, {c.x, 0, 0}}, emitted);
    EXPECT_EQ(s.ok(), c.ok) << c.x;
    if (!c.ok) {
      EXPECT_EQ(s.error(), "coordinate delta out of i32 range; chunk rejected");
    }
  }
  // The origin shifts the range: 1e10 is fine relative to an origin near it.
  PointRunWriter far(10000000000, -10000000000, 0);
  bool emitted = false;
  EXPECT_TRUE(far.emit(std::vector<Vec3>{{1e10, -1e10, 0}, {1e10 + 5, -1e10 - 5, 0}}, emitted).ok());
}

TEST(PointRuns, PrimitiveAndChunkLimits) {
  bool emitted = false;
  {
    PointRunWriter w(0, 0, 0);
    EXPECT_TRUE(w.emit(line(kMaxPrimitivePoints), emitted).ok());
    EXPECT_EQ(w.blob().size(), 16000000u);
  }
  {
    PointRunWriter w(0, 0, 0);
    EXPECT_EQ(w.emit(line(kMaxPrimitivePoints + 1), emitted).error(), "primitive exceeds 2000000 points");
  }
  {
    PointRunWriter w(0, 0, 0);
    // The chunk limit counts the sum over runs: 1500000 + 500000 fills it exactly, and two more
    // points go over.
    ASSERT_TRUE(w.emit(line(1500000), emitted).ok());
    EXPECT_TRUE(w.emit(line(500000), emitted).ok());
    EXPECT_EQ(w.emit(line(2), emitted).error(), "chunk exceeds 2000000 points");
  }
  {
    PointRunWriter w(0, 0, 0);
    const std::vector<Vec3> two = line(2);
    // Two-point runs reach 250000 primitives at 500000 points, well under the point limit, so the
    // primitive count alone causes the refusal.
    for (uint64_t i = 0; i < kMaxChunkPrimitives; ++i) ASSERT_TRUE(w.emit(two, emitted).ok());
    EXPECT_EQ(w.emit(two, emitted).error(), "chunk exceeds 250000 primitives");
    // Too few points still only skips.
    EXPECT_TRUE(w.emit(line(1), emitted).ok());
  }
}

TEST(PointRuns, RoundingToI64Saturates) {
  EXPECT_EQ(round_to_i64(2.5), 3);
  EXPECT_EQ(round_to_i64(-2.5), -3);
  EXPECT_EQ(round_to_i64(-0.4), 0);
  // 1e19 lies beyond the i64 maximum of about 9.22e18, where a plain cast would be undefined.
  EXPECT_EQ(round_to_i64(1e19), INT64_MAX);
  EXPECT_EQ(round_to_i64(-1e19), INT64_MIN);
  EXPECT_EQ(round_to_i64(-9223372036854775808.0), INT64_MIN);
  EXPECT_EQ(round_to_i64(NAN), 0);
}

}  // namespace
}  // namespace quarnix::projection
