// Progress of the engine's long calls (opening a model): a handler the host
// installs is called from inside the work with the phase and how far it got.
// Calls are thinned out so a host never sees more than about 200 per phase,
// however many steps the work takes; the last step (done == total) is always
// reported, and ends the phase.
#pragma once

#include <cstdint>

namespace quarnix {

enum class ProgressPhase : uint32_t {
  Reading = 0,   // input bytes copied in (reported by a host, not the engine)
  Parsing = 1,   // input bytes parsed of the input's size
  Planning = 2,  // instances walked by the planner of all instances
};

// "reading", "parsing" or "planning".
const char* progress_phase_name(ProgressPhase phase);

using ProgressHandler = void (*)(ProgressPhase phase, uint64_t done, uint64_t total, void* context);

// Installs the one handler of the engine instance (null: none, the default).
void set_progress_handler(ProgressHandler handler, void* context);

// Reports a step. Cheap when no handler is installed or the step is too
// close to the last one reported. A phase starts again when the phase or the
// total changes or `done` goes back.
void report_progress(ProgressPhase phase, uint64_t done, uint64_t total);

}  // namespace quarnix
