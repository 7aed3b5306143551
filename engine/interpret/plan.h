// The planning pass: which products a model draws, grouped into storey
// chunks, and the manifest that describes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"
#include "spf/model.h"

namespace quarnix::interpret {

struct MeshPlan {
  // Filled in by the planning pass; an empty plan (no products, no chunks)
  // is a valid one.
};

// Plans a parsed model. Failures (such as an invalid placement graph) carry
// the message that open_ifc reports after its parse-kind prefix.
Result<MeshPlan> plan_model(const spf::SpfModel& model);

// The manifest JSON of a plan.
std::string manifest_json(const MeshPlan& plan);

// Nominal capacity-based figure reported by the session statistics.
uint64_t plan_logical_bytes(const MeshPlan& plan);

}  // namespace quarnix::interpret
