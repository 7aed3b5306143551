// The project's length unit as millimetres per model length unit.
#pragma once

#include "spf/model.h"

namespace quarnix::interpret {

// Millimetres in one model length unit, read from the first IfcProject's
// unit assignment. 1.0 (millimetres) whenever the file says nothing usable;
// never fails.
double length_scale(const spf::SpfModel& model);

}  // namespace quarnix::interpret
