/*
 * Walks from each project to its unit assignment and takes the first unit that resolves to a plane
 * angle. Resolving follows conversion-based units link by link, multiplying their factors, until
 * an SI unit ends the chain. A nullopt from that walk means "not this unit, try the next", whereas
 * the public function always answers with a usable number, falling back to 1.
 */
#include "geometry/angle_unit.h"

#include <cmath>
#include <string_view>

#include "common/ascii.h"
#include "geometry/placement.h"

namespace quarnix::geometry {

namespace {

// A missing parameter or one of another kind counts as no match, so callers need no check of their
// own.
bool enum_is(const spf::SpfModel& model, const spf::Entity& e, size_t index,
             std::string_view expected) {
  const spf::Value* v = model.param(e, index);
  return v && v->kind == spf::ValueKind::Enum && model.text(*v) == expected;
}

// Radians per unit `id`; nullopt when it is not a readable plane angle unit.
// Conversion chains are followed a few steps, which also ends cycles.
std::optional<double> angle_unit_factor(const spf::SpfModel& model, uint64_t id) {
  // Product of the links passed so far: a unit of 0.5 of a unit of 0.02 radians gives 1 * 0.5 *
  // 0.02 = 0.01.
  double factor = 1;
  for (int step = 0; step < 8; ++step) {
    const spf::Entity* unit = model.entity(id);
    if (!unit) return std::nullopt;
    std::string_view type = model.type_name(*unit);
    // Reaching the SI unit takes a step too, so at most seven conversions can come before it.
    if (type == "IFCSIUNIT") {
      if (!enum_is(model, *unit, 1, "PLANEANGLEUNIT")) return std::nullopt;
      return factor;  // radian; prefixes on angles are not written in practice
    }
    if (type != "IFCCONVERSIONBASEDUNIT" || !enum_is(model, *unit, 1, "PLANEANGLEUNIT")) {
      return std::nullopt;
    }
    const spf::Value* name = model.param(*unit, 2);
    auto measure_id = read_ref(model.param(*unit, 3));
    const spf::Entity* measure = measure_id ? model.entity(*measure_id) : nullptr;
    std::optional<double> value;
    std::optional<uint64_t> next;
    if (measure && model.type_name(*measure) == "IFCMEASUREWITHUNIT") {
      value = read_number(model, model.param(*measure, 0));
      next = read_ref(model.param(*measure, 1));
    }
    if (!value || !next) {
      // A degree whose conversion cannot be read is still a degree.
      if (name && name->kind == spf::ValueKind::String &&
          (iequals_ascii(model.text(*name), "DEGREE") ||
           iequals_ascii(model.text(*name), "DEGREES"))) {
        // Earlier links still count: a unit written as 2 of this degree gives 2 * 0.01745, about
        // 0.0349.
        return factor * 0.017453292519943295;
      }
      return std::nullopt;
    }
    factor *= *value;
    id = *next;
  }
  return std::nullopt;
}

}  // namespace

double plane_angle_unit(const spf::SpfModel& model) {
  for (uint64_t project_id : model.ids_of_type("IFCPROJECT")) {
    const spf::Entity* project = model.entity(project_id);
    auto units_id = project ? read_ref(model.param(*project, 8)) : std::nullopt;
    const spf::Entity* units = units_id ? model.entity(*units_id) : nullptr;
    if (!units || model.type_name(*units) != "IFCUNITASSIGNMENT") continue;
    for (uint64_t unit : read_reference_list(model, model.param(*units, 0))) {
      auto factor = angle_unit_factor(model, unit);
      // Lengths, areas and other units in the list end up here and are passed over.
      if (!factor) continue;
      // The first unit that resolves settles the answer: a factor of 0 gives 1, and later units
      // are not tried.
      if (std::isfinite(*factor) && *factor > 0) return *factor;
      return 1;
    }
  }
  return 1;
}

}  // namespace quarnix::geometry
