/*
 * Checks how reports are thinned and when a phase restarts, by recording the calls that get
 * through to the handler. The handler state outlives a test, so the fixture installs its recorder
 * before each one and removes it afterwards, before the vector it points to is gone.
 */
#include "common/progress.h"

#include <gtest/gtest.h>

#include <vector>

namespace quarnix {
namespace {

struct Call {
  ProgressPhase phase;
  uint64_t done;
  uint64_t total;
};

void record(ProgressPhase phase, uint64_t done, uint64_t total, void* context) {
  static_cast<std::vector<Call>*>(context)->push_back({phase, done, total});
}

class Progress : public ::testing::Test {
 protected:
  void SetUp() override { set_progress_handler(record, &calls); }
  void TearDown() override { set_progress_handler(nullptr, nullptr); }
  std::vector<Call> calls;
};

TEST_F(Progress, ThinsEveryPhaseToAboutTwoHundredCallsEndingAtTheTotal) {
  for (uint64_t total : {1ull, 7ull, 200ull, 417'000ull, 2'000'000ull}) {
    calls.clear();
    for (uint64_t i = 0; i < total; ++i) report_progress(ProgressPhase::Planning, i, total);
    report_progress(ProgressPhase::Planning, total, total);
    report_progress(ProgressPhase::Planning, total, total);  // the end is said once
    ASSERT_FALSE(calls.empty());
    // 417'000 steps give a step of 2085: 200 reports from 0 to 414'915, then the end, 201 in all.
    EXPECT_LE(calls.size(), 202u) << total;
    EXPECT_EQ(calls.front().done, 0u);
    EXPECT_EQ(calls.back().done, total);
    EXPECT_EQ(calls.back().total, total);
    // Strictly rising values also rule out a second report of the end.
    for (size_t i = 1; i < calls.size(); ++i) EXPECT_LT(calls[i - 1].done, calls[i].done);
  }
}

TEST_F(Progress, ANewPhaseOrASecondOpenStartsAgain) {
  report_progress(ProgressPhase::Parsing, 0, 100);
  report_progress(ProgressPhase::Parsing, 100, 100);
  report_progress(ProgressPhase::Planning, 0, 10);
  report_progress(ProgressPhase::Planning, 10, 10);
  report_progress(ProgressPhase::Parsing, 0, 100);  // the next model
  report_progress(ProgressPhase::Parsing, 100, 100);
  // All six get through: each phase here consists of just its first report and its end.
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[2].phase, ProgressPhase::Planning);
  EXPECT_EQ(calls[4].phase, ProgressPhase::Parsing);
  EXPECT_EQ(calls[4].done, 0u);
  EXPECT_STREQ(progress_phase_name(ProgressPhase::Reading), "reading");
  EXPECT_STREQ(progress_phase_name(ProgressPhase::Planning), "planning");
}

TEST_F(Progress, NothingIsCalledWithoutAHandler) {
  // Takes out the recorder that SetUp installed; with it in place, 5 of 5 would be reported as an
  // end.
  set_progress_handler(nullptr, nullptr);
  report_progress(ProgressPhase::Parsing, 5, 5);
  EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace quarnix
