/*
 * Thins progress reports down to a bounded number of handler calls, using a single state shared by
 * the whole process, with no locking. Each report first checks whether a new phase begins, then
 * whether it is due.
 */
#include "common/progress.h"

namespace quarnix {
namespace {

// Steps per phase at most (plus the final one).
constexpr uint64_t kSteps = 200;

struct ProgressState {
  ProgressHandler handler = nullptr;
  void* context = nullptr;
  ProgressPhase phase = ProgressPhase::Reading;
  uint64_t total = 0;
  uint64_t last = 0;
  uint64_t next = 0;  // the first `done` worth reporting
  bool started = false;
  bool ended = false;
};

ProgressState& state() {
  static ProgressState s;
  return s;
}

}  // namespace

const char* progress_phase_name(ProgressPhase phase) {
  switch (phase) {
    case ProgressPhase::Reading: return "reading";
    case ProgressPhase::Parsing: return "parsing";
    case ProgressPhase::Planning: return "planning";
  }
  return "unknown";
}

void set_progress_handler(ProgressHandler handler, void* context) {
  ProgressState& s = state();
  // Resetting everything makes the first report to a new handler start a phase.
  s = ProgressState{};
  s.handler = handler;
  s.context = context;
}

void report_progress(ProgressPhase phase, uint64_t done, uint64_t total) {
  ProgressState& s = state();
  if (!s.handler) return;
  if (!s.started || phase != s.phase || total != s.total || done < s.last) {
    s.started = true;
    s.phase = phase;
    s.total = total;
    s.next = 0;
    s.ended = false;
  }
  s.last = done;
  const bool end = done >= total;
  // The end goes out even when it comes before the next due step, but once per phase.
  if (end ? s.ended : done < s.next) return;
  s.ended = end;
  // Rounded up to keep the count bounded: a total of 201 gives a step of 2.
  const uint64_t step = total > kSteps ? (total + kSteps - 1) / kSteps : 1;
  s.next = done + step;
  s.handler(phase, done, total, s.context);
}

}  // namespace quarnix
