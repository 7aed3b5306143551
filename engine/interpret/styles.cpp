/*
 * Resolves colours by following entity ids from a representation item or a product down to an RGB
 * entity. The constructor fills four vectors of id pairs and sorts them; the const look-ups
 * binary-search them, so none may run on an unsorted vector. A run tries its item, then its mapped
 * item, then the product's materials and its type's, and finally a fixed table by class. Nested
 * look-ups share a step budget passed by reference, which bounds the total work even where lists
 * refer back to themselves.
 */
#include "interpret/styles.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "interpret/numbers.h"

namespace quarnix::interpret {
namespace {

using spf::Entity;
using spf::SpfModel;
using spf::Value;
using spf::ValueKind;

// Boolean operands are followed at most this deep for a style, cycles
// included; material sets and lists nest a few levels at most.
constexpr int kMaxOperandDepth = 32;
// The longest usual chain, usage to set to layer to material, reaches the material at depth 3, so
// a limit of 4 leaves one level spare.
constexpr int kMaxMaterialDepth = 4;
// Counts presentation style assignments nested in each other; the styled item's own list is depth
// 0.
constexpr int kMaxStyleDepth = 3;
// Entities one look-up may visit; far more than any real file needs.
constexpr uint32_t kLookupSteps = 4096;

// Used for classes the table has no rule for, and for a product id that does not resolve.
constexpr Rgba kNeutral{204, 204, 204, 255};
// A room drawn as a pale, see-through volume: whatever colour the file gives
// a space or a zone, it never hides the walls and furniture inside it.
constexpr Rgba kSpace{170, 205, 235, 70};
// An upper limit, not a fixed value: a colour that is already fainter keeps its own alpha.
constexpr uint8_t kMostVolumeAlpha = 96;

// Expects 0..1, since casting a double outside the range of uint8_t is undefined. Halves round up
// here: 0.5 gives 127.5 and becomes 128.
uint8_t channel(double unit) { return static_cast<uint8_t>(std::round(255.0 * unit)); }

// NaN fails both comparisons and comes out unchanged, so callers must rule it out first.
double clamp_unit(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

// Every id a parameter references: the one ref, or the refs of a list.
std::vector<uint64_t> refs_of(const SpfModel& model, const Value* v) {
  // A null parameter or one of another kind gives an empty list. Members that are not references
  // are skipped, and lists inside the list are not opened.
  std::vector<uint64_t> out;
  if (!v) return out;
  if (v->kind == ValueKind::Ref) {
    out.push_back(v->ref);
  } else if (v->kind == ValueKind::List) {
    for (const Value& m : model.items(*v)) {
      if (m.kind == ValueKind::Ref) out.push_back(m.ref);
    }
  }
  return out;
}

// The (key, value) pairs of one relationship type: every object of the
// list parameter `objects` to the ref of parameter `target`.
void add_relationship(const SpfModel& model, std::string_view type, size_t objects, size_t target,
                      std::vector<std::pair<uint64_t, uint64_t>>& out) {
  // One relationship fans out into a pair per object: objects 5 and 6 with target 9 give (5, 9)
  // and (6, 9). A relationship without a target adds nothing.
  for (uint64_t id : model.ids_of_type(type)) {
    const Entity* e = model.entity(id);
    if (!e) continue;
    auto to = ref_param(model, *e, target);
    if (!to) continue;
    for (uint64_t object : refs_of(model, model.param(*e, objects))) out.emplace_back(object, *to);
  }
}

// Sorted by key, then by value, so that "the first" is the lowest id.
void settle(std::vector<std::pair<uint64_t, uint64_t>>& pairs) {
  // The order is what the binary search in values_of relies on, and it also puts equal pairs side
  // by side for unique to remove. The vectors do not grow after this, so spare capacity is given
  // back.
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  pairs.shrink_to_fit();
}

// Searching for (key, 0) lands on the key's first pair, because no value is lower than 0. With (5,
// 9), (7, 2), (7, 4), (8, 1) and key 7 the span covers the two middle pairs; an unknown key gives
// an empty span. The span points into the vector and is valid only while that stays unchanged.
std::span<const std::pair<uint64_t, uint64_t>> values_of(
    const std::vector<std::pair<uint64_t, uint64_t>>& pairs, uint64_t key) {
  auto lo = std::lower_bound(pairs.begin(), pairs.end(), std::make_pair(key, uint64_t{0}));
  auto hi = lo;
  while (hi != pairs.end() && hi->first == key) ++hi;
  // Pointer and count: the older standard library of the WebAssembly build
  // makes no span from a pair of vector iterators.
  return {pairs.data() + (lo - pairs.begin()), static_cast<size_t>(hi - lo)};
}

bool is_type(const SpfModel& model, const Entity& e, std::string_view type) {
  return model.type_name(e) == type;
}

}  // namespace

std::optional<Rgba> rgba_from_unit(double red, double green, double blue, double transparency) {
  // Tested before clamping, which would turn an infinity into a plausible 0 or 1 and let NaN
  // through to the integer cast.
  if (!std::isfinite(red) || !std::isfinite(green) || !std::isfinite(blue) ||
      !std::isfinite(transparency)) {
    return std::nullopt;
  }
  // Alpha is the complement of transparency: 0.25 leaves 0.75, and 191.25 rounds to 191.
  return Rgba{channel(clamp_unit(red)), channel(clamp_unit(green)), channel(clamp_unit(blue)),
              channel(1.0 - clamp_unit(transparency))};
}

// Whole names are compared first, then prefixes that take in families such as IFCPIPESEGMENT. The
// predefined type changes the result for plates and slabs only.
Rgba class_colour(std::string_view name, std::string_view predefined) {
  auto is = [&](std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  constexpr Rgba kGlass{150, 200, 230, 90};
  if (is({"IFCWINDOW", "IFCWINDOWSTANDARDCASE", "IFCCURTAINWALL"})) return kGlass;
  if (is({"IFCPLATE", "IFCPLATESTANDARDCASE"})) {
    return predefined == "CURTAIN_PANEL" ? kGlass : Rgba{185, 190, 195, 255};
  }
  if (is({"IFCWALL", "IFCWALLSTANDARDCASE", "IFCWALLELEMENTEDCASE"})) return {232, 226, 214, 255};
  if (is({"IFCSLAB", "IFCSLABSTANDARDCASE", "IFCSLABELEMENTEDCASE"})) {
    // A slab used as a roof gets the same colour as IFCROOF below, so both ways of modelling a
    // roof look alike.
    return predefined == "ROOF" ? Rgba{170, 90, 70, 255} : Rgba{188, 186, 180, 255};
  }
  if (is({"IFCROOF"})) return {170, 90, 70, 255};
  if (is({"IFCDOOR", "IFCDOORSTANDARDCASE"})) return {165, 118, 72, 255};
  if (is({"IFCBEAM", "IFCBEAMSTANDARDCASE", "IFCCOLUMN", "IFCCOLUMNSTANDARDCASE"})) {
    return {140, 152, 170, 255};
  }
  if (is({"IFCMEMBER", "IFCMEMBERSTANDARDCASE"})) return {118, 130, 142, 255};
  if (is({"IFCSTAIR", "IFCSTAIRFLIGHT", "IFCRAMP", "IFCRAMPFLIGHT"})) return {205, 192, 168, 255};
  if (is({"IFCRAILING"})) return {88, 94, 102, 255};
  if (is({"IFCFURNISHINGELEMENT", "IFCFURNITURE", "IFCSYSTEMFURNITUREELEMENT"})) {
    return {182, 142, 100, 255};
  }
  if (is({"IFCCOVERING"})) return {218, 212, 200, 255};
  if (is({"IFCFOOTING", "IFCPILE"})) return {168, 168, 162, 255};
  if (is({"IFCREINFORCINGBAR", "IFCREINFORCINGMESH", "IFCTENDON"})) return {122, 82, 62, 255};
  if (is({"IFCSPACE"})) return kSpace;
  if (is({"IFCSPATIALZONE"})) return {215, 190, 235, 60};
  if (is({"IFCSITE"})) return {146, 160, 118, 255};
  if (is({"IFCOPENINGELEMENT", "IFCOPENINGSTANDARDCASE"})) return {255, 130, 90, 60};
  if (is({"IFCPAVEMENT", "IFCCOURSE", "IFCKERB"})) return {92, 92, 98, 255};
  if (name.starts_with("IFCPIPE")) return {78, 138, 190, 255};
  if (name.starts_with("IFCDUCT")) return {176, 182, 190, 255};
  if (name.starts_with("IFCFLOW") || name.starts_with("IFCCABLE") ||
      name.starts_with("IFCDISTRIBUTION")) {
    return {108, 160, 150, 255};
  }
  return kNeutral;
}

StyleIndex::StyleIndex(const SpfModel& model) : model_(model) {
  // Both kinds of styled item go into one index, so a look-up does not care which it meets. The
  // pair stores the styled item's own id, as its style list is read later.
  for (std::string_view type : {"IFCSTYLEDITEM", "IFCOVERRIDINGSTYLEDITEM"}) {
    for (uint64_t id : model.ids_of_type(type)) {
      const Entity* e = model.entity(id);
      if (!e) continue;
      if (auto item = ref_param(model, *e, 0)) styled_by_item_.emplace_back(*item, id);
    }
  }
  // Sorting waits until both types have been collected. Where an item has several styled items,
  // the lowest id is tried first.
  settle(styled_by_item_);
  add_relationship(model, "IFCRELASSOCIATESMATERIAL", 4, 5, material_by_object_);
  settle(material_by_object_);
  add_relationship(model, "IFCRELDEFINESBYTYPE", 4, 5, type_by_object_);
  settle(type_by_object_);
  // Filled by hand rather than through add_relationship, because the value kept is the id of this
  // entity itself and not of something it refers to.
  for (uint64_t id : model.ids_of_type("IFCMATERIALDEFINITIONREPRESENTATION")) {
    const Entity* e = model.entity(id);
    if (!e) continue;
    if (auto material = ref_param(model, *e, 3)) representation_by_material_.emplace_back(*material, id);
  }
  settle(representation_by_material_);
}

uint64_t StyleIndex::memory_bytes() const {
  // Counts capacity and not size, so slack that shrink_to_fit left in place is included.
  constexpr uint64_t kPair = sizeof(std::pair<uint64_t, uint64_t>);
  return kPair * (styled_by_item_.capacity() + material_by_object_.capacity() +
                  type_by_object_.capacity() + representation_by_material_.capacity());
}

std::optional<Rgba> StyleIndex::surface_style_colour(uint64_t style_id) const {
  const Entity* style = model_.entity(style_id);
  if (!style || !is_type(model_, *style, "IFCSURFACESTYLE")) return std::nullopt;
  // The first rendering or shading that yields a complete colour wins. One with a missing
  // component or a value that is not finite is passed over, and the search goes on with the next.
  for (uint64_t element_id : refs_of(model_, model_.param(*style, 2))) {
    const Entity* element = model_.entity(element_id);
    if (!element) continue;
    std::string_view type = model_.type_name(*element);
    if (type != "IFCSURFACESTYLERENDERING" && type != "IFCSURFACESTYLESHADING") continue;
    const Entity* colour = ref_param_of_type(model_, *element, 0, "IFCCOLOURRGB");
    if (!colour) continue;
    // The components start at parameter 1 because an IfcColourRgb carries its name at 0.
    auto r = number_param(model_, *colour, 1);
    auto g = number_param(model_, *colour, 2);
    auto b = number_param(model_, *colour, 3);
    if (!r || !g || !b) continue;
    // Older shadings have no transparency; absent means opaque.
    double transparency = number_param(model_, *element, 1).value_or(0.0);
    if (auto rgba = rgba_from_unit(*r, *g, *b, transparency)) return rgba;
  }
  return std::nullopt;
}

// Depth limits how far assignments nest, steps how many entries are looked at in total. Each entry
// costs a step, including styles of other kinds that cannot give a surface colour.
std::optional<Rgba> StyleIndex::styles_colour(const Value* styles, int depth,
                                              uint32_t& steps) const {
  if (depth > kMaxStyleDepth) return std::nullopt;
  for (uint64_t id : refs_of(model_, styles)) {
    if (steps == 0) return std::nullopt;
    --steps;
    const Entity* e = model_.entity(id);
    if (!e) continue;
    if (is_type(model_, *e, "IFCSURFACESTYLE")) {
      if (auto c = surface_style_colour(id)) return c;
    } else if (is_type(model_, *e, "IFCPRESENTATIONSTYLEASSIGNMENT")) {
      if (auto c = styles_colour(model_.param(*e, 0), depth + 1, steps)) return c;
    }
  }
  return std::nullopt;
}

// Spends one step on the styled item itself, then more for each style it lists.
std::optional<Rgba> StyleIndex::styled_item_colour(uint64_t styled_item_id, uint32_t& steps) const {
  if (steps == 0) return std::nullopt;
  --steps;
  const Entity* e = model_.entity(styled_item_id);
  if (!e) return std::nullopt;
  return styles_colour(model_.param(*e, 1), 0, steps);
}

// The whole operand chain shares one budget. If result 30 was cut from result 20, and that from
// solid 10, styles are sought on 30, then 20, then 10. An id of 0 skips the loop and gives
// nothing, which sends run_colour on to its next choice.
std::optional<Rgba> StyleIndex::item_style(uint64_t item_id) const {
  uint32_t steps = kLookupSteps;
  for (int depth = 0; item_id != 0 && depth <= kMaxOperandDepth; ++depth) {
    for (const auto& [item, styled] : values_of(styled_by_item_, item_id)) {
      if (auto c = styled_item_colour(styled, steps)) return c;
    }
    // A boolean result without a style of its own looks like its first
    // operand, the solid it was cut from.
    const Entity* e = model_.entity(item_id);
    if (!e) return std::nullopt;
    std::string_view type = model_.type_name(*e);
    if (type != "IFCBOOLEANRESULT" && type != "IFCBOOLEANCLIPPINGRESULT") return std::nullopt;
    // The first operand follows the operator at parameter 0. If it is not a reference, the id
    // becomes 0 and the loop ends.
    item_id = ref_param(model_, *e, 1).value_or(0);
  }
  return std::nullopt;
}

// Goes from the material to its definition representation, on to the styled representations it
// lists, and then to the styled items in those.
std::optional<Rgba> StyleIndex::represented_material_colour(uint64_t material_id,
                                                            uint32_t& steps) const {
  for (const auto& [material, representation_id] : values_of(representation_by_material_, material_id)) {
    const Entity* representation = model_.entity(representation_id);
    if (!representation) continue;
    for (uint64_t styled_rep_id : refs_of(model_, model_.param(*representation, 2))) {
      const Entity* styled_rep = model_.entity(styled_rep_id);
      if (!styled_rep) continue;
      for (uint64_t styled_id : refs_of(model_, model_.param(*styled_rep, 3))) {
        if (steps == 0) return std::nullopt;
        const Entity* styled = model_.entity(styled_id);
        if (!styled) continue;
        std::string_view type = model_.type_name(*styled);
        // An item of another type would have its parameter 1 read as a style list, so it is
        // skipped here.
        if (type != "IFCSTYLEDITEM" && type != "IFCOVERRIDINGSTYLEDITEM") continue;
        if (auto c = styled_item_colour(styled_id, steps)) return c;
      }
    }
  }
  return std::nullopt;
}

// Descends through usages, sets and layers until it meets a plain material, the only kind that
// leads to a style. Members are tried in list order and the first with a colour decides for the
// whole set. The step is taken before the entity is fetched, so dangling ids use up budget too.
std::optional<Rgba> StyleIndex::material_colour(uint64_t id, int depth, uint32_t& steps) const {
  if (depth > kMaxMaterialDepth || steps == 0) return std::nullopt;
  --steps;
  const Entity* e = model_.entity(id);
  if (!e) return std::nullopt;
  std::string_view type = model_.type_name(*e);
  if (type == "IFCMATERIAL") return represented_material_colour(id, steps);
  // The parameter where each kind keeps its materials (or the set it
  // stands for): the first, or the third.
  size_t members = 0;
  if (type == "IFCMATERIALLAYERSETUSAGE" || type == "IFCMATERIALPROFILESETUSAGE" ||
      type == "IFCMATERIALPROFILESETUSAGETAPERING" || type == "IFCMATERIALLAYERSET" ||
      type == "IFCMATERIALLIST" || type == "IFCMATERIALLAYER" ||
      type == "IFCMATERIALLAYERWITHOFFSETS") {
    members = 0;
  } else if (type == "IFCMATERIALPROFILESET" || type == "IFCMATERIALCONSTITUENTSET" ||
             type == "IFCMATERIALPROFILE" || type == "IFCMATERIALPROFILEWITHOFFSETS" ||
             type == "IFCMATERIALCONSTITUENT") {
    members = 2;
  } else {
    // An unlisted kind gives no colour, and the caller moves on to its next candidate.
    return std::nullopt;
  }
  for (uint64_t member : refs_of(model_, model_.param(*e, members))) {
    if (auto c = material_colour(member, depth + 1, steps)) return c;
  }
  return std::nullopt;
}

// Takes a product or a type object alike, as both can have a material associated with them.
std::optional<Rgba> StyleIndex::object_material_colour(uint64_t object_id, uint32_t& steps) const {
  for (const auto& [object, material] : values_of(material_by_object_, object_id)) {
    if (auto c = material_colour(material, 0, steps)) return c;
  }
  return std::nullopt;
}

// The product's own material goes before its type's, and both draw on one budget. Only material
// colours pass through the alpha cap; the class table already gives spaces 70 and spatial zones
// 60, below the limit of 96.
Rgba StyleIndex::product_colour(uint64_t product_id) const {
  uint32_t steps = kLookupSteps;
  if (auto c = object_material_colour(product_id, steps)) return see_through_if_volume(product_id, *c);
  for (const auto& [object, type] : values_of(type_by_object_, product_id)) {
    if (auto c = object_material_colour(type, steps)) return see_through_if_volume(product_id, *c);
  }
  const Entity* product = model_.entity(product_id);
  if (!product) return kNeutral;
  std::string_view predefined;
  // Parameter 8 is where slabs and plates keep their predefined type. Other classes may hold
  // something else there, so only an enumeration value is taken, and otherwise the text stays
  // empty.
  if (const Value* v = model_.param(*product, 8); v && v->kind == ValueKind::Enum) {
    predefined = model_.text(*v);
  }
  return class_colour(model_.type_name(*product), predefined);
}

Rgba StyleIndex::run_colour(uint64_t product_id, const geometry::ItemRun& run) const {
  // Each of the two item look-ups starts with a full budget, so a costly search on the item does
  // not starve the mapped one.
  std::optional<Rgba> c = item_style(run.item);
  if (!c) c = item_style(run.mapped);
  if (!c) return product_colour(product_id);
  return see_through_if_volume(product_id, *c);
}

Rgba StyleIndex::see_through_if_volume(uint64_t product_id, Rgba colour) const {
  // Colours at or below the cap return before any entity is read. Above it, an opaque space goes
  // from 255 to 96 with its red, green and blue kept, while a wall stays at 255.
  if (colour.a <= kMostVolumeAlpha) return colour;
  const Entity* product = model_.entity(product_id);
  if (!product) return colour;
  const std::string_view type = model_.type_name(*product);
  if (type == "IFCSPACE" || type == "IFCSPATIALZONE") colour.a = kMostVolumeAlpha;
  return colour;
}

}  // namespace quarnix::interpret
