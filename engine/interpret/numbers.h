// Reading a number out of a parameter value, the one way every reader of
// model-wide facts (units, georeferencing, storey elevations) does it.
#pragma once

#include <optional>

#include "spf/model.h"

namespace quarnix::interpret {

// A Real gives its value, an Integer its value as a double; a Typed value
// (`IFCLENGTHMEASURE(2.5)`) is read through its argument list, and a list of
// exactly one member through that member. Anything else gives no number.
std::optional<double> read_number(const spf::SpfModel& model, const spf::Value* value);

// read_number of parameter `index` of an entity (nothing past the end).
std::optional<double> number_param(const spf::SpfModel& model, const spf::Entity& entity,
                                   size_t index);

// The text of parameter `index` when it is a String.
std::optional<std::string_view> string_param(const spf::SpfModel& model,
                                             const spf::Entity& entity, size_t index);

// The id of parameter `index` when it is a Ref.
std::optional<uint64_t> ref_param(const spf::SpfModel& model, const spf::Entity& entity,
                                  size_t index);

// The entity a Ref parameter points to, when it exists and has this type.
const spf::Entity* ref_param_of_type(const spf::SpfModel& model, const spf::Entity& entity,
                                     size_t index, std::string_view type);

}  // namespace quarnix::interpret
