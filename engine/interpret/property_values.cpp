/*
 * Turns the property and quantity entities of an IFC model into flat JSON rows and finds the unit
 * symbol that goes with each value. Control enters at write_properties, whose Writer walks a list
 * of references, follows complex properties with a growing dotted prefix, and ends each row with
 * its type and unit. A unit set on the property itself wins; otherwise the measure type of the
 * value is mapped to a unit type and looked up in a ProjectUnits, which must have been read from
 * the same model first. Names and string values go through utf8_text on their way out, and a
 * missing or unexpected parameter leads to null, an empty result or a skipped member, not to an
 * error.
 */
#include "interpret/property_values.h"

#include <algorithm>

#include "interpret/ifc_class_names.h"
#include "spf/utf8.h"

namespace quarnix::interpret {
namespace {

using spf::Entity;
using spf::SpfModel;
using spf::Value;
using spf::ValueKind;

// A complex property may list itself, or fan out widely; these bound the
// rows one set can produce and how deep its nesting is followed.
constexpr int kMaxNesting = 8;
// Depth counts from zero: a value at depth 4 is still handled, one at depth 5 is written as null
// and has no type.
constexpr int kMaxValueDepth = 4;
// Counts the rows of one write_properties call, with those of nested members included.
constexpr size_t kMaxRowsPerSet = 10000;
// Counts the references in a derived unit's list, including those that turn out not to be usable
// elements.
constexpr size_t kMaxDerivedElements = 16;

// Both views point at string literals in the tables below, so the tables can be constexpr and a
// value taken from them stays valid for the whole run.
struct Pair {
  std::string_view key;
  std::string_view value;
};

// Scans in table order, so the first of two equal keys would win. An empty result means "not
// found", which is why no table may map a key to empty text. Keys are compared byte for byte, so
// the caller has to bring them to the table's case first.
std::string_view lookup(std::span<const Pair> table, std::string_view key) {
  for (const Pair& p : table)
    if (p.key == key) return p.value;
  return {};
}

// Measure type -> the unit type that gives its unit.
constexpr Pair kMeasureUnits[] = {
    {"IFCLENGTHMEASURE", "LENGTHUNIT"},
    {"IFCPOSITIVELENGTHMEASURE", "LENGTHUNIT"},
    {"IFCNONNEGATIVELENGTHMEASURE", "LENGTHUNIT"},
    {"IFCQUANTITYLENGTH", "LENGTHUNIT"},
    {"IFCAREAMEASURE", "AREAUNIT"},
    {"IFCQUANTITYAREA", "AREAUNIT"},
    {"IFCVOLUMEMEASURE", "VOLUMEUNIT"},
    {"IFCQUANTITYVOLUME", "VOLUMEUNIT"},
    {"IFCMASSMEASURE", "MASSUNIT"},
    {"IFCQUANTITYWEIGHT", "MASSUNIT"},
    {"IFCTIMEMEASURE", "TIMEUNIT"},
    {"IFCQUANTITYTIME", "TIMEUNIT"},
    {"IFCPLANEANGLEMEASURE", "PLANEANGLEUNIT"},
    {"IFCPOSITIVEPLANEANGLEMEASURE", "PLANEANGLEUNIT"},
    {"IFCSOLIDANGLEMEASURE", "SOLIDANGLEUNIT"},
    {"IFCTHERMODYNAMICTEMPERATUREMEASURE", "THERMODYNAMICTEMPERATUREUNIT"},
    {"IFCELECTRICCURRENTMEASURE", "ELECTRICCURRENTUNIT"},
    {"IFCELECTRICVOLTAGEMEASURE", "ELECTRICVOLTAGEUNIT"},
    {"IFCELECTRICRESISTANCEMEASURE", "ELECTRICRESISTANCEUNIT"},
    {"IFCELECTRICCAPACITANCEMEASURE", "ELECTRICCAPACITANCEUNIT"},
    {"IFCELECTRICCHARGEMEASURE", "ELECTRICCHARGEUNIT"},
    {"IFCELECTRICCONDUCTANCEMEASURE", "ELECTRICCONDUCTANCEUNIT"},
    {"IFCPOWERMEASURE", "POWERUNIT"},
    {"IFCENERGYMEASURE", "ENERGYUNIT"},
    {"IFCFORCEMEASURE", "FORCEUNIT"},
    {"IFCPRESSUREMEASURE", "PRESSUREUNIT"},
    {"IFCFREQUENCYMEASURE", "FREQUENCYUNIT"},
    {"IFCLUMINOUSFLUXMEASURE", "LUMINOUSFLUXUNIT"},
    {"IFCLUMINOUSINTENSITYMEASURE", "LUMINOUSINTENSITYUNIT"},
    {"IFCILLUMINANCEMEASURE", "ILLUMINANCEUNIT"},
    {"IFCAMOUNTOFSUBSTANCEMEASURE", "AMOUNTOFSUBSTANCEUNIT"},
    {"IFCMONETARYMEASURE", "MONETARYUNIT"},
    {"IFCTHERMALTRANSMITTANCEMEASURE", "THERMALTRANSMITTANCEUNIT"},
    {"IFCTHERMALRESISTANCEMEASURE", "THERMALRESISTANCEUNIT"},
    {"IFCTHERMALCONDUCTIVITYMEASURE", "THERMALCONDUCTANCEUNIT"},
    {"IFCMASSDENSITYMEASURE", "MASSDENSITYUNIT"},
    {"IFCVOLUMETRICFLOWRATEMEASURE", "VOLUMETRICFLOWRATEUNIT"},
    {"IFCLINEARVELOCITYMEASURE", "LINEARVELOCITYUNIT"},
    {"IFCMASSFLOWRATEMEASURE", "MASSFLOWRATEUNIT"},
    {"IFCHEATFLUXDENSITYMEASURE", "HEATFLUXDENSITYUNIT"},
    {"IFCSPECIFICHEATCAPACITYMEASURE", "SPECIFICHEATCAPACITYUNIT"},
    {"IFCLINEARFORCEMEASURE", "LINEARFORCEUNIT"},
    {"IFCPLANARFORCEMEASURE", "PLANARFORCEUNIT"},
    {"IFCMOMENTOFINERTIAMEASURE", "MOMENTOFINERTIAUNIT"},
    {"IFCTORQUEMEASURE", "TORQUEUNIT"},
    {"IFCSOUNDPOWERMEASURE", "SOUNDPOWERUNIT"},
    {"IFCSOUNDPRESSUREMEASURE", "SOUNDPRESSUREUNIT"},
    {"IFCAREADENSITYMEASURE", "AREADENSITYUNIT"},
    {"IFCMASSPERLENGTHMEASURE", "MASSPERLENGTHUNIT"},
    {"IFCMODULUSOFELASTICITYMEASURE", "MODULUSOFELASTICITYUNIT"},
    {"IFCSHEARMODULUSMEASURE", "SHEARMODULUSUNIT"},
    {"IFCACCELERATIONMEASURE", "ACCELERATIONUNIT"},
    {"IFCANGULARVELOCITYMEASURE", "ANGULARVELOCITYUNIT"},
    {"IFCDYNAMICVISCOSITYMEASURE", "DYNAMICVISCOSITYUNIT"},
    {"IFCHEATINGVALUEMEASURE", "HEATINGVALUEUNIT"},
    {"IFCROTATIONALFREQUENCYMEASURE", "ROTATIONALFREQUENCYUNIT"},
};

// Square and cubic metres are names of their own here, with the exponent already in the symbol. A
// prefix is simply put in front: MILLI with SQUARE_METRE gives "m" + "m²" = "mm²".
constexpr Pair kSiNames[] = {
    {"METRE", "m"},        {"SQUARE_METRE", "m²"}, {"CUBIC_METRE", "m³"}, {"GRAM", "g"},
    {"SECOND", "s"},       {"RADIAN", "rad"},      {"STERADIAN", "sr"},   {"KELVIN", "K"},
    {"DEGREE_CELSIUS", "°C"}, {"AMPERE", "A"},     {"VOLT", "V"},         {"WATT", "W"},
    {"NEWTON", "N"},       {"PASCAL", "Pa"},       {"JOULE", "J"},        {"HERTZ", "Hz"},
    {"LUMEN", "lm"},       {"LUX", "lx"},          {"CANDELA", "cd"},     {"MOLE", "mol"},
    {"OHM", "Ω"},          {"COULOMB", "C"},       {"FARAD", "F"},        {"HENRY", "H"},
    {"SIEMENS", "S"},      {"TESLA", "T"},         {"WEBER", "Wb"},       {"BECQUEREL", "Bq"},
    {"GRAY", "Gy"},        {"SIEVERT", "Sv"},
};

// A unit without a prefix finds nothing here, and the empty result adds nothing to the symbol.
constexpr Pair kSiPrefixes[] = {
    {"EXA", "E"},  {"PETA", "P"},  {"TERA", "T"},  {"GIGA", "G"},  {"MEGA", "M"},  {"KILO", "k"},
    {"HECTO", "h"}, {"DECA", "da"}, {"DECI", "d"}, {"CENTI", "c"}, {"MILLI", "m"}, {"MICRO", "µ"},
    {"NANO", "n"}, {"PICO", "p"},  {"FEMTO", "f"}, {"ATTO", "a"},
};

// Conversion-based units by their lower-cased name.
constexpr Pair kConversionSymbols[] = {
    {"foot", "ft"},          {"feet", "ft"},          {"inch", "in"},         {"degree", "°"},
    {"square foot", "ft²"},  {"square feet", "ft²"},  {"cubic foot", "ft³"},  {"cubic feet", "ft³"},
    {"square inch", "in²"},  {"cubic inch", "in³"},   {"pound", "lb"},        {"mile", "mi"},
    {"yard", "yd"},          {"square yard", "yd²"},  {"cubic yard", "yd³"},  {"acre", "ac"},
    {"litre", "L"},          {"liter", "L"},          {"gallon us", "gal"},   {"gallon uk", "gal"},
    {"ounce", "oz"},         {"grad", "gon"},         {"gon", "gon"},         {"minute", "min"},
    {"hour", "h"},           {"day", "d"},            {"square mile", "mi²"},
};

// Changes ASCII letters only and does not depend on the locale. Bytes of multi-byte UTF-8
// characters are outside 'A' to 'Z', so they pass through unchanged.
std::string lower_case(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// Gives an empty view when the parameter is missing or is not an enumeration. Callers can hand
// that straight to lookup, which finds nothing for it.
std::string_view enum_param(const SpfModel& model, const Entity& entity, size_t index) {
  const Value* v = model.param(entity, index);
  return v && v->kind == ValueKind::Enum ? model.text(*v) : std::string_view();
}

// The String counterpart of enum_param; a missing parameter and an empty string look the same to
// the caller.
std::string_view string_at(const SpfModel& model, const Entity& entity, size_t index) {
  const Value* v = model.param(entity, index);
  return v && v->kind == ValueKind::String ? model.text(*v) : std::string_view();
}

// Takes decimal digits from the lowest up and puts each in front of the ones before it. The digits
// are multi-byte UTF-8 strings, so a byte-wise reversal at the end would break them. For -12 it
// inserts "²", then "¹", then adds the sign: "⁻¹²".
std::string superscript(int64_t n) {
  static constexpr std::string_view kDigits[] = {"⁰", "¹", "²", "³", "⁴", "⁵", "⁶", "⁷", "⁸", "⁹"};
  std::string digits;
  // The negation is done in unsigned arithmetic because the smallest int64_t has no positive
  // counterpart, and negating it as a signed number is undefined.
  uint64_t m = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  // The body runs once before the test, so 0 gives "⁰" and not an empty string.
  do {
    digits.insert(0, kDigits[m % 10]);
    m /= 10;
  } while (m);
  return n < 0 ? "⁻" + digits : digits;
}

// A named unit (SI, conversion-based, context-dependent); no derived units,
// so a derived unit's elements cannot lead back to it.
std::optional<std::string> named_unit_symbol(const SpfModel& model, const Entity& unit) {
  const std::string_view type = model.type_name(unit);
  if (type == "IFCSIUNIT") {
    // The name decides: without a known name there is no symbol at all, while the prefix at index
    // 2 may be absent.
    const std::string_view symbol = lookup(kSiNames, enum_param(model, unit, 3));
    if (symbol.empty()) return std::nullopt;
    // KILO with GRAM gives "k" + "g" = "kg"; METRE with no prefix gives plain "m".
    return std::string(lookup(kSiPrefixes, enum_param(model, unit, 2))) + std::string(symbol);
  }
  if (type == "IFCCONVERSIONBASEDUNIT" || type == "IFCCONVERSIONBASEDUNITWITHOFFSET" ||
      type == "IFCCONTEXTDEPENDENTUNIT") {
    const std::string_view name = string_at(model, unit, 2);
    if (name.empty()) return std::nullopt;
    // Lower case is used for the search only. "FOOT" is found as "foot" and gives "ft", while a
    // name not in the table is returned in its own spelling. The lower-cased temporary may die
    // after this statement, since symbol points into the table and not into it.
    const std::string_view symbol = lookup(kConversionSymbols, lower_case(name));
    return utf8_text(symbol.empty() ? name : symbol);
  }
  return std::nullopt;
}

// IFCLOGICAL can also be unknown, which write_value turns into null.
bool is_boolean_type(std::string_view type) { return type == "IFCBOOLEAN" || type == "IFCLOGICAL"; }

// The first defined type a value is written in, looking into lists.
std::string_view value_type(const SpfModel& model, const Value* v, int depth = 0) {
  if (!v || depth > kMaxValueDepth) return {};
  // The outermost type counts; what it wraps is not looked at.
  if (v->kind == ValueKind::Typed) return model.typed_name(*v);
  if (v->kind == ValueKind::List)
    for (const Value& member : model.items(*v)) {
      // Members without a type are passed over: in a list of an unset value followed by
      // IFCLABEL('a') the result is IFCLABEL.
      const std::string_view t = value_type(model, &member, depth + 1);
      if (!t.empty()) return t;
    }
  return {};
}

// Writes exactly one JSON value on every path, null included, so a caller may call it straight
// after a key or inside an array. The boolean flag says that the value sits inside an IFCBOOLEAN
// or IFCLOGICAL, and is handed down through lists.
void write_value(const SpfModel& model, const Value* v, JsonWriter& json, bool boolean = false,
                 int depth = 0) {
  if (!v || depth > kMaxValueDepth) {
    json.null();
    return;
  }
  switch (v->kind) {
    case ValueKind::Real:
      json.number(v->real);
      return;
    case ValueKind::Integer:
      json.integer(v->integer);
      return;
    case ValueKind::String:
      json.string(utf8_text(model.text(*v)));
      return;
    case ValueKind::Enum: {
      const std::string_view text = model.text(*v);
      // Inside a boolean type, T and TRUE give true, F and FALSE give false, and everything else
      // gives null. Outside one, only the bare letters T and F become booleans: U stays the string
      // "U", and TRUE is written as text like other enumeration values.
      if (boolean || text == "T" || text == "F" || text == "U") {
        if (text == "T" || text == "TRUE") json.boolean(true);
        else if (text == "F" || text == "FALSE") json.boolean(false);
        else if (boolean) json.null();
        else json.string(utf8_text(text));
        return;
      }
      json.string(utf8_text(text));
      return;
    }
    case ValueKind::Typed: {
      const auto args = model.items(*v);
      const bool as_boolean = is_boolean_type(model.typed_name(*v));
      // The usual wrapper around one value disappears: IFCLENGTHMEASURE(2.5) is written as 2.5.
      // Its type is not lost, because the row reports it under "type".
      if (args.size() == 1) {
        write_value(model, &args[0], json, as_boolean, depth + 1);
        return;
      }
      // No argument gives an empty array, several give an array of all of them.
      json.begin_array();
      for (const Value& a : args) write_value(model, &a, json, as_boolean, depth + 1);
      json.end_array();
      return;
    }
    case ValueKind::List:
      json.begin_array();
      for (const Value& member : model.items(*v)) write_value(model, &member, json, boolean, depth + 1);
      json.end_array();
      return;
    // References end up here too; they are not followed.
    default:
      json.null();
      return;
  }
}

// The flag keeps an empty text apart from no text: the first is written as "", the second as null.
void write_optional_text(JsonWriter& json, std::string_view text, bool present) {
  if (present) json.string(text);
  else json.null();
}

// State for one property set. It holds references only, so the model, the units and the JSON
// writer must outlive it, and rows keeps growing across nested lists, so each set needs a new
// Writer.
struct Writer {
  const SpfModel& model;
  const ProjectUnits& units;
  JsonWriter& json;
  size_t rows = 0;

  // A reference to a unit that has a symbol settles the matter; otherwise the type selects the
  // project's unit. With no type either, the row has no unit.
  std::optional<std::string> unit_for(const Value* own_unit, std::string_view type) const {
    if (own_unit && own_unit->kind == ValueKind::Ref)
      if (auto symbol = unit_symbol(model, own_unit->ref)) return symbol;
    if (type.empty()) return std::nullopt;
    return units.for_type(type);
  }

  // Opens the row object that row_tail closes, so a path that calls this must write the value and
  // then call row_tail. A property whose name is not a string gets null, without the prefix.
  void row_head(const std::string& prefix, const Entity& e) {
    json.begin_object();
    json.key("name");
    const Value* name = model.param(e, 0);
    if (name && name->kind == ValueKind::String) json.string(prefix + utf8_text(model.text(*name)));
    else json.null();
  }

  // Finishes what row_head began. An empty type, as for an unset or untyped value, becomes null.
  void row_tail(std::string_view type, const std::optional<std::string>& unit) {
    json.key("type");
    if (type.empty()) json.null();
    else json.string(ifc_class_name(type));
    json.key("unit");
    write_optional_text(json, unit ? *unit : std::string_view(), unit.has_value());
    json.end_object();
  }

  // Handles one level of a list. Members that are not references, or whose entity does not exist,
  // are left out without a row.
  void members(std::span<const Value> list, const std::string& prefix, int nesting) {
    for (const Value& member : list) {
      // Tested before every member and not once per list, because a nested list may have used up
      // the remaining rows. Once the limit is reached, the outer levels stop at this same test.
      if (rows >= kMaxRowsPerSet) return;
      if (member.kind != ValueKind::Ref) continue;
      const Entity* e = model.entity(member.ref);
      if (e) one(*e, prefix, nesting);
    }
  }

  // Writes the members of a complex property in place of the property, which gets no row of its
  // own. list_index is where the given class keeps its member list.
  void nested(const Entity& e, size_t list_index, const std::string& prefix, int nesting) {
    // The top level has nesting 0, so members under eight complex properties are still reached. A
    // complex property that contains itself comes to an end here.
    if (nesting >= kMaxNesting) return;
    const Value* list = model.param(e, list_index);
    if (!list || list->kind != ValueKind::List) return;
    const std::string_view name = string_at(model, e, 0);
    // With prefix "Outer." and the name "Inner", a member "Width" becomes "Outer.Inner.Width".
    members(model.items(*list), prefix + utf8_text(name) + ".", nesting + 1);
  }

  // Picks the layout by entity class, since each class keeps its value and unit at different
  // positions. Every branch below the two complex ones writes one complete row.
  void one(const Entity& e, const std::string& prefix, int nesting) {
    const std::string_view type = model.type_name(e);
    // Returns before the row is counted or opened, as the members write rows of their own.
    // Properties keep the list at index 3, quantities at index 2.
    if (type == "IFCCOMPLEXPROPERTY") return nested(e, 3, prefix, nesting);
    if (type == "IFCPHYSICALCOMPLEXQUANTITY") return nested(e, 2, prefix, nesting);
    ++rows;
    row_head(prefix, e);
    json.key("value");
    if (type == "IFCPROPERTYSINGLEVALUE") {
      const Value* v = model.param(e, 2);
      write_value(model, v, json);
      // The property entity does not name a measure, so the type comes from the value:
      // IFCLENGTHMEASURE(2.5) gives the row its type and also leads to the project's length unit.
      const std::string_view t = value_type(model, v);
      return row_tail(t, unit_for(model.param(e, 3), t));
    }
    if (type == "IFCPROPERTYENUMERATEDVALUE" || type == "IFCPROPERTYLISTVALUE") {
      const Value* v = model.param(e, 2);
      // Written as an array even when there is no list, so a reader of these rows can count on
      // one.
      if (v && v->kind == ValueKind::List) write_value(model, v, json);
      else json.begin_array().end_array();
      const std::string_view t = value_type(model, v);
      // For a list value this is the unit itself; for an enumerated value the same position holds
      // a reference to the enumeration.
      const Value* own_unit = model.param(e, 3);
      if (type == "IFCPROPERTYENUMERATEDVALUE") {
        // The unit lives on the enumeration the value refers to.
        const Entity* reference = own_unit && own_unit->kind == ValueKind::Ref ? model.entity(own_unit->ref) : nullptr;
        // The class is checked before index 2 is read, because that position means something else
        // in other entities. Without an enumeration, the project's unit for the type applies.
        own_unit = reference && model.type_name(*reference) == "IFCPROPERTYENUMERATION"
                       ? model.param(*reference, 2)
                       : nullptr;
      }
      return row_tail(t, unit_for(own_unit, t));
    }
    if (type == "IFCPROPERTYBOUNDEDVALUE") {
      // The entity stores the upper bound before the lower one, the reverse of the order in the
      // JSON object.
      const Value* upper = model.param(e, 2);
      const Value* lower = model.param(e, 3);
      json.begin_object().key("lower");
      write_value(model, lower, json);
      json.key("upper");
      write_value(model, upper, json);
      json.end_object();
      // Either bound may be unset. With only an upper bound, its type serves the row.
      std::string_view t = value_type(model, lower);
      if (t.empty()) t = value_type(model, upper);
      return row_tail(t, unit_for(model.param(e, 4), t));
    }
    if (type == "IFCPROPERTYTABLEVALUE") {
      const Value* defining = model.param(e, 2);
      const Value* defined = model.param(e, 3);
      json.begin_object().key("defining");
      if (defining && defining->kind == ValueKind::List) write_value(model, defining, json);
      else json.begin_array().end_array();
      json.key("defined");
      if (defined && defined->kind == ValueKind::List) write_value(model, defined, json);
      else json.begin_array().end_array();
      json.end_object();
      // The type and unit of the row describe the defined values, not the defining ones.
      const std::string_view t = value_type(model, defined);
      return row_tail(t, unit_for(model.param(e, 6), t));
    }
    // For a simple quantity the class itself acts as the type, and kMeasureUnits has entries for
    // it: IFCQUANTITYAREA leads to AREAUNIT. IFCQUANTITYCOUNT has no entry, so its unit is null
    // unless the quantity names one.
    if (type.rfind("IFCQUANTITY", 0) == 0) {
      write_value(model, model.param(e, 3), json);
      return row_tail(type, unit_for(model.param(e, 2), type));
    }
    // A reference value or a kind this reader does not know: named, no value.
    json.null();
    row_tail(type, std::nullopt);
  }
};

}  // namespace

// Valid text is copied as it is. Otherwise whole well-formed sequences are kept, and each byte
// that does not begin one is replaced separately.
std::string utf8_text(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  if (spf::is_valid_utf8(bytes, text.size())) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t length = 1;
    const uint8_t b = bytes[i];
    // The lead byte gives the expected length. 0xC0, 0xC1 and anything above 0xF4 cannot start a
    // valid sequence, so they keep length 1, as do stray continuation bytes, and are replaced.
    if (b >= 0xC2 && b <= 0xDF) length = 2;
    else if (b >= 0xE0 && b <= 0xEF) length = 3;
    else if (b >= 0xF0 && b <= 0xF4) length = 4;
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
    } else if (length > 1 && i + length <= text.size() && spf::is_valid_utf8(bytes + i, length)) {
      // The length was checked against the end of the text first, so a sequence cut off at the end
      // is not read past it.
      out.append(text.substr(i, length));
      i += length;
    } else {
      // Moves on by one byte only, so that a good character right after a broken one is kept. The
      // bytes E2 82 41 give two replacement characters and then "A".
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

// Sorts the unit into monetary, derived or named. Derived units are resolved one level deep
// through named_unit_symbol, so this function does not call itself and a loop of units cannot trap
// it.
std::optional<std::string> unit_symbol(const SpfModel& model, uint64_t unit_id) {
  const Entity* unit = model.entity(unit_id);
  if (!unit) return std::nullopt;
  const std::string_view type = model.type_name(*unit);
  if (type == "IFCMONETARYUNIT") {
    const Value* currency = model.param(*unit, 0);
    // The currency is accepted as an enumeration or as a string, since IFC schemas differ on this.
    if (!currency || (currency->kind != ValueKind::String && currency->kind != ValueKind::Enum))
      return std::nullopt;
    return utf8_text(model.text(*currency));
  }
  if (type != "IFCDERIVEDUNIT") return named_unit_symbol(model, *unit);
  const Value* elements = model.param(*unit, 0);
  if (!elements || elements->kind != ValueKind::List) return std::nullopt;
  std::string symbol;
  size_t count = 0;
  for (const Value& member : model.items(*elements)) {
    // References past the limit are skipped, which keeps the symbol short however long the list
    // is.
    if (member.kind != ValueKind::Ref || ++count > kMaxDerivedElements) continue;
    const Entity* element = model.entity(member.ref);
    if (!element || model.type_name(*element) != "IFCDERIVEDUNITELEMENT") continue;
    const Value* named = model.param(*element, 0);
    const Entity* base = named && named->kind == ValueKind::Ref ? model.entity(named->ref) : nullptr;
    const auto base_symbol = base ? named_unit_symbol(model, *base) : std::nullopt;
    const Value* exponent = model.param(*element, 1);
    if (!base_symbol || !exponent || exponent->kind != ValueKind::Integer) continue;
    if (!symbol.empty()) symbol += "·";
    symbol += *base_symbol;
    // An exponent of 1 is left out: W with 1, m with -2 and K with -1 give "W·m⁻²·K⁻¹".
    if (exponent->integer != 1) symbol += superscript(exponent->integer);
  }
  // No usable element counts as no unit, so that unit_for can go on to the project's unit.
  if (symbol.empty()) return std::nullopt;
  return symbol;
}

// Follows the first project to its unit assignment and the assignment to its units. If a link is
// missing or has the wrong class, the result is empty, and for_type then finds nothing.
ProjectUnits ProjectUnits::read(const SpfModel& model) {
  ProjectUnits units;
  const auto projects = model.ids_of_type("IFCPROJECT");
  const Entity* project = projects.empty() ? nullptr : model.entity(projects.front());
  const Value* assignment_ref = project ? model.param(*project, 8) : nullptr;
  const Entity* assignment = assignment_ref && assignment_ref->kind == ValueKind::Ref
                                 ? model.entity(assignment_ref->ref)
                                 : nullptr;
  if (!assignment || model.type_name(*assignment) != "IFCUNITASSIGNMENT") return units;
  const Value* list = model.param(*assignment, 0);
  if (!list || list->kind != ValueKind::List) return units;
  for (const Value& member : model.items(*list)) {
    if (member.kind != ValueKind::Ref) continue;
    const Entity* unit = model.entity(member.ref);
    if (!unit) continue;
    const std::string_view type = model.type_name(*unit);
    // A monetary unit has no unit type to read, so it gets the fixed key that kMeasureUnits uses
    // for IFCMONETARYMEASURE. For other units the type is read at index 1.
    const std::string_view unit_type =
        type == "IFCMONETARYUNIT" ? std::string_view("MONETARYUNIT") : enum_param(model, *unit, 1);
    if (unit_type.empty()) continue;
    // Only units with a symbol are stored, so a first unit without one leaves its type open for a
    // later unit in the list.
    const bool known = std::any_of(units.by_unit_type_.begin(), units.by_unit_type_.end(),
                                   [&](const auto& entry) { return entry.first == unit_type; });
    if (known) continue;
    if (auto symbol = unit_symbol(model, member.ref))
      units.by_unit_type_.emplace_back(std::string(unit_type), std::move(*symbol));
  }
  return units;
}

// Two steps: IFCAREAMEASURE gives AREAUNIT, and that gives the stored symbol, such as "m²". The
// name must be in upper case, as in the table.
std::optional<std::string> ProjectUnits::for_type(std::string_view upper_type) const {
  const std::string_view unit_type = lookup(kMeasureUnits, upper_type);
  if (unit_type.empty()) return std::nullopt;
  for (const auto& [key, symbol] : by_unit_type_)
    if (key == unit_type) return symbol;
  return std::nullopt;
}

// An estimate from capacities, not sizes, so unused room is counted. Strings with a capacity of up
// to 15 are taken to be stored inside the string object, which sizeof already covers.
uint64_t ProjectUnits::memory_bytes() const {
  uint64_t bytes = by_unit_type_.capacity() * sizeof(by_unit_type_[0]);
  for (const auto& [key, symbol] : by_unit_type_)
    bytes += (key.capacity() > 15 ? key.capacity() : 0) + (symbol.capacity() > 15 ? symbol.capacity() : 0);
  return bytes;
}

// Starts a new Writer, so the row limit applies to this list alone, with an empty prefix and
// nesting 0.
void write_properties(const SpfModel& model, const ProjectUnits& units,
                      std::span<const Value> members, JsonWriter& json) {
  Writer writer{model, units, json};
  writer.members(members, "", 0);
}

}  // namespace quarnix::interpret
