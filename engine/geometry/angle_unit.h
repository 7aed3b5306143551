// The model's plane angle unit, for the angles that items write as bare
// numbers (trimming parameters of circles, revolution angles).
#pragma once

#include "spf/model.h"

namespace quarnix::geometry {

// Radians per plane angle unit of the model's project: 1 for radians, the
// conversion factor as the file writes it for a conversion-based unit
// (degrees are mostly written as 0.0174532925199433). 1 when the project
// names no plane angle unit or its factor cannot be read or is not a
// positive finite number. A few entity lookups: cheap enough to call per
// item.
double plane_angle_unit(const spf::SpfModel& model);

}  // namespace quarnix::geometry
