#include "interpret/units.h"

#include <string_view>
#include <unordered_set>
#include <vector>

#include "interpret/numbers.h"

namespace quarnix::interpret {
namespace {

using spf::Entity;
using spf::SpfModel;
using spf::ValueKind;

// Millimetres per prefixed metre. NANO is 1e-9 * 1000 as double arithmetic
// gives it, which is not the double nearest 1e-6; it is kept that way so
// scales agree bit for bit with files measured before.
double prefix_factor(std::string_view prefix) {
  struct Entry {
    std::string_view name;
    double factor;
  };
  static constexpr Entry kPrefixes[] = {
      {"EXA", 1e21},   {"PETA", 1e18},  {"TERA", 1e15}, {"GIGA", 1e12},
      {"MEGA", 1e9},   {"KILO", 1e6},   {"HECTO", 1e5}, {"DECA", 1e4},
      {"DECI", 100.0}, {"CENTI", 10.0}, {"MILLI", 1.0}, {"MICRO", 0.001},
      {"NANO", 1.0000000000000002e-6},  {"PICO", 1e-9}, {"FEMTO", 1e-12},
      {"ATTO", 1e-15},
  };
  for (const Entry& e : kPrefixes)
    if (e.name == prefix) return e.factor;
  return 1000.0;
}

bool enum_param_is(const SpfModel& model, const Entity& entity, size_t index,
                   std::string_view expected) {
  const spf::Value* v = model.param(entity, index);
  return v && v->kind == ValueKind::Enum && model.text(*v) == expected;
}

// Millimetres per unit; 1.0 when the unit says nothing about length. Every
// id is evaluated at most once per pass, which also ends cycles between
// conversion-based units.
//
// A conversion-based unit is its measure value times the factor of the unit
// that measure is given in. Chains are walked iteratively (a file may chain
// thousands of units) and the product is then formed innermost first, the
// same association as the definition, so results agree bit for bit.
double unit_factor(const SpfModel& model, uint64_t id, std::unordered_set<uint64_t>& visited) {
  std::vector<double> measures;
  double innermost = 1.0;
  for (;;) {
    if (!visited.insert(id).second) break;
    const Entity* unit = model.entity(id);
    if (!unit) break;
    const std::string_view type = model.type_name(*unit);
    if (type == "IFCSIUNIT") {
      if (enum_param_is(model, *unit, 1, "LENGTHUNIT") && enum_param_is(model, *unit, 3, "METRE")) {
        const spf::Value* prefix = model.param(*unit, 2);
        innermost = prefix && prefix->kind == ValueKind::Enum ? prefix_factor(model.text(*prefix))
                                                              : 1000.0;
      }
      break;
    }
    if (type != "IFCCONVERSIONBASEDUNIT" || !enum_param_is(model, *unit, 1, "LENGTHUNIT")) break;
    const Entity* measure = ref_param_of_type(model, *unit, 3, "IFCMEASUREWITHUNIT");
    if (!measure) break;
    measures.push_back(number_param(model, *measure, 0).value_or(1.0));
    const auto component = ref_param(model, *measure, 1);
    if (!component) break;
    id = *component;
  }
  double factor = innermost;
  for (auto it = measures.rbegin(); it != measures.rend(); ++it) factor = *it * factor;
  return factor;
}

}  // namespace

double length_scale(const SpfModel& model) {
  const auto projects = model.ids_of_type("IFCPROJECT");
  if (projects.empty()) return 1.0;
  const Entity* project = model.entity(projects.front());
  if (!project) return 1.0;
  const Entity* assignment = ref_param_of_type(model, *project, 8, "IFCUNITASSIGNMENT");
  if (!assignment) return 1.0;
  const spf::Value* units = model.param(*assignment, 0);
  if (!units || units->kind != ValueKind::List) return 1.0;

  std::unordered_set<uint64_t> visited;
  for (const spf::Value& member : model.items(*units)) {
    if (member.kind != ValueKind::Ref) continue;
    const double mm = unit_factor(model, member.ref, visited);
    // A millimetre unit and every non-length unit evaluate to exactly 1.0
    // and leave the search going; NaN, zero and negative factors are noise.
    if (mm > 0.0 && mm != 1.0) return mm;
  }
  return 1.0;
}

}  // namespace quarnix::interpret
