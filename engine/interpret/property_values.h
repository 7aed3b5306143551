// Property values and their units as a person reads them: numbers stay as
// written in the model's units, and the unit is named by its symbol.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json_writer.h"
#include "spf/model.h"

namespace quarnix::interpret {

// The text with every byte that is not part of well-formed UTF-8 replaced
// by U+FFFD. The reader only ever hands out valid text; this keeps the
// output valid whatever changes upstream.
std::string utf8_text(std::string_view text);

// The symbol of one unit entity: an IfcSIUnit with its prefix ("mm", "m²",
// "kg", "rad"), a conversion-based unit by its usual symbol ("ft", "in", "°")
// or its name as written, a derived unit as its elements ("W·m⁻²·K⁻¹"), a
// monetary unit by its currency. Nothing for anything else.
std::optional<std::string> unit_symbol(const spf::SpfModel& model, uint64_t unit_id);

// The project's unit assignment: one symbol per unit type
// (`LENGTHUNIT` -> "mm"), the first unit of each type winning.
class ProjectUnits {
 public:
  static ProjectUnits read(const spf::SpfModel& model);
  // The unit of a measure type (`IFCLENGTHMEASURE`) or a quantity class
  // (`IFCQUANTITYAREA`); nothing for unitless types.
  std::optional<std::string> for_type(std::string_view upper_type) const;
  uint64_t memory_bytes() const;

 private:
  std::vector<std::pair<std::string, std::string>> by_unit_type_;
};

// Writes the member objects of a property set's properties or an element
// quantity's quantities, each {"name","value","type","unit"}, to an open
// JSON array. A complex property or complex quantity is flattened: its
// members follow as "Outer.Inner" (nested as deep as eight levels), so every
// row of a set has the same shape.
void write_properties(const spf::SpfModel& model, const ProjectUnits& units,
                      std::span<const spf::Value> members, JsonWriter& json);

}  // namespace quarnix::interpret
