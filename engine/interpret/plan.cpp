#include "interpret/plan.h"

namespace quarnix::interpret {

// Until products are planned, every model has the empty plan.
Result<MeshPlan> plan_model(const spf::SpfModel&) { return MeshPlan{}; }

std::string manifest_json(const MeshPlan&) {
  return "{\"version\":1,\"determinism\":\"stable\",\"chunks\":[]}";
}

uint64_t plan_logical_bytes(const MeshPlan&) { return 168; }

}  // namespace quarnix::interpret
