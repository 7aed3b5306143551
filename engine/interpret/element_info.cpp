/*
 * Builds the JSON text for one picked element by reading its attributes by position and following
 * the relation index to its storey, space, type, materials and property sets. Data runs one way,
 * from the model through small helpers into a single JsonWriter, so the order of the calls is the
 * order of the output. A value that is missing or of the wrong kind becomes null. Walks over
 * references are bounded by step or depth limits, because a file may hold loops.
 */
#include "interpret/element_info.h"

#include <algorithm>
#include <vector>

#include "common/json_writer.h"
#include "interpret/ifc_class_names.h"
#include "interpret/property_values.h"

namespace quarnix::interpret {
namespace {

using spf::Entity;
using spf::SpfModel;
using spf::Value;
using spf::ValueKind;

// A containment or decomposition chain longer than this is a loop or noise.
constexpr int kMaxChainSteps = 256;
// The starting entity has depth 0, so seven levels are visited; a layer set usage reaches its
// material at depth 3 (usage, set, layer, material).
constexpr int kMaxMaterialDepth = 6;
constexpr size_t kMaxMaterialNames = 1000;

// Zero-based attribute position for an upper-case class name; -1 records that the class has no
// such attribute.
struct Position {
  std::string_view type;
  int index;
};

// Exceptions to the default of 8. The -1 rows matter too: without its row, IFCPROXY would fall
// through to 8, where its Tag sits.
constexpr Position kCurrentPositions[] = {
    {"IFCDOOR", 10},          {"IFCDOORSTANDARDCASE", 10}, {"IFCWINDOW", 10},
    {"IFCWINDOWSTANDARDCASE", 10}, {"IFCSTAIRFLIGHT", 12}, {"IFCELEMENTASSEMBLY", 9},
    {"IFCMECHANICALFASTENER", 10}, {"IFCREINFORCINGBAR", 12}, {"IFCREINFORCINGMESH", 17},
    {"IFCTENDON", 9},         {"IFCTENDONANCHOR", 9},    {"IFCTENDONCONDUIT", 9},
    {"IFCFURNISHINGELEMENT", -1}, {"IFCBUILDING", -1},   {"IFCBUILDINGSTOREY", -1},
    {"IFCSITE", -1},          {"IFCSPACE", 9},           {"IFCFACILITY", -1},
    {"IFCFACILITYPART", -1},  {"IFCBRIDGE", 9},          {"IFCROAD", 9},
    {"IFCRAILWAY", 9},        {"IFCMARINEFACILITY", 9},  {"IFCBRIDGEPART", 10},
    {"IFCROADPART", 10},      {"IFCRAILWAYPART", 10},    {"IFCMARINEPART", 10},
    {"IFCFACILITYPARTCOMMON", 10}, {"IFCPROXY", -1},     {"IFCANNOTATION", 7},
    {"IFCALIGNMENT", 7},      {"IFCREFERENT", 7},        {"IFCGRID", 10},
    {"IFCPORT", -1},          {"IFCSTRUCTURALCURVEMEMBER", 7},
    {"IFCSTRUCTURALCURVEMEMBERVARYING", 7}, {"IFCSTRUCTURALSURFACEMEMBER", 7},
    {"IFCSTRUCTURALSURFACEMEMBERVARYING", 7},
};

// Here the default is reversed: a class not listed has no position.
constexpr Position kOlderPositions[] = {
    {"IFCSLAB", 8}, {"IFCCOVERING", 8}, {"IFCFOOTING", 8}, {"IFCPILE", 8}, {"IFCRAILING", 8},
    {"IFCSTAIR", 8}, {"IFCRAMP", 8},    {"IFCROOF", 8},
};

constexpr std::string_view kSpatialClasses[] = {
    "IFCPROJECT", "IFCSITE", "IFCBUILDING", "IFCBUILDINGSTOREY", "IFCSPACE", "IFCSPATIALZONE",
    "IFCEXTERNALSPATIALELEMENT", "IFCZONE", "IFCFACILITY", "IFCFACILITYPART",
    "IFCFACILITYPARTCOMMON", "IFCBRIDGE", "IFCBRIDGEPART", "IFCROAD", "IFCROADPART", "IFCRAILWAY",
    "IFCRAILWAYPART", "IFCMARINEFACILITY", "IFCMARINEPART", "IFCSPATIALSTRUCTUREELEMENT",
    "IFCPROJECTLIBRARY",
};

// Writes exactly one value in either case, since the caller has already written the key that needs
// it.
void write_text_param(const SpfModel& model, const Entity& e, size_t index, JsonWriter& json) {
  const Value* v = model.param(e, index);
  if (v && v->kind == ValueKind::String) json.string(utf8_text(model.text(*v)));
  else json.null();
}

// {"express_id","class","name"} of a related object, or null.
void write_reference(const SpfModel& model, uint64_t id, JsonWriter& json) {
  const Entity* e = id ? model.entity(id) : nullptr;
  if (!e) {
    json.null();
    return;
  }
  json.begin_object();
  json.key("express_id").uinteger(id);
  json.key("class").string(ifc_class_name(model.type_name(*e)));
  json.key("name");
  write_text_param(model, *e, 2, json);
  json.end_object();
}

// Appends the distinct material names reachable from `id`, in the order first met. The limits are
// tested on entry and one call adds at most one name, so `out` cannot grow past kMaxMaterialNames,
// and a definition that refers back to itself stops at the depth limit.
void collect_materials(const SpfModel& model, uint64_t id, int depth, std::vector<std::string>& out) {
  const Entity* e = model.entity(id);
  if (!e || depth > kMaxMaterialDepth || out.size() >= kMaxMaterialNames) return;
  const std::string_view type = model.type_name(*e);
  // Handles an attribute that holds one reference as well as one that holds a list of them.
  const auto follow = [&](size_t index) {
    const Value* v = model.param(*e, index);
    if (!v) return;
    if (v->kind == ValueKind::Ref) collect_materials(model, v->ref, depth + 1, out);
    if (v->kind == ValueKind::List)
      for (const Value& member : model.items(*v))
        if (member.kind == ValueKind::Ref) collect_materials(model, member.ref, depth + 1, out);
  };
  if (type == "IFCMATERIAL") {
    const Value* name = model.param(*e, 0);
    if (!name || name->kind != ValueKind::String) return;
    std::string text = utf8_text(model.text(*name));
    if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(std::move(text));
  } else if (type == "IFCMATERIALLIST" || type == "IFCMATERIALLAYERSETUSAGE" ||
             type == "IFCMATERIALLAYERSET" || type == "IFCMATERIALLAYER" ||
             type == "IFCMATERIALLAYERWITHOFFSETS" || type == "IFCMATERIALPROFILESETUSAGE" ||
             type == "IFCMATERIALPROFILESETUSAGETAPERING") {
    // These classes keep their material, or the next definition down, in the first attribute.
    follow(0);
  } else if (type == "IFCMATERIALPROFILESET" || type == "IFCMATERIALPROFILE" ||
             type == "IFCMATERIALPROFILEWITHOFFSETS" || type == "IFCMATERIALCONSTITUENTSET" ||
             type == "IFCMATERIALCONSTITUENT") {
    // Profiles and constituents, and their sets, have Name and Description first, so the link
    // comes third.
    follow(2);
  }
}

void write_property_set(const SpfModel& model, const RelationIndex& index, uint64_t id,
                        const char* source, JsonWriter& json) {
  const Entity* set = model.entity(id);
  if (!set) return;
  const std::string_view type = model.type_name(*set);
  const bool quantities = type == "IFCELEMENTQUANTITY";
  // Other kinds of definition are skipped before the object is opened, so they leave nothing in
  // the output.
  if (!quantities && type != "IFCPROPERTYSET") return;
  json.begin_object();
  json.key("name");
  write_text_param(model, *set, 2, json);
  json.key("source").string(source);
  json.key("kind").string(quantities ? "quantities" : "properties");
  json.key("properties").begin_array();
  // An element quantity has its method of measurement at 4, which pushes its list to 5. Without a
  // list the array is written empty.
  const Value* members = model.param(*set, quantities ? 5 : 4);
  if (members && members->kind == ValueKind::List)
    write_properties(model, index.units, model.items(*members), json);
  json.end_array();
  json.end_object();
}

}  // namespace

int predefined_type_position(std::string_view upper_type, bool older_schema) {
  if (older_schema) {
    for (const Position& p : kOlderPositions)
      if (p.type == upper_type) return p.index;
    return -1;
  }
  for (const Position& p : kCurrentPositions)
    if (p.type == upper_type) return p.index;
  // Must follow the table search: IFCSTRUCTURALCURVEMEMBER has already returned 7 there, while
  // IFCSTRUCTURALPOINTACTION ends here with -1.
  if (upper_type.rfind("IFCSTRUCTURAL", 0) == 0) return -1;
  return 8;
}

bool is_spatial_class(std::string_view upper_type) {
  return std::find(std::begin(kSpatialClasses), std::end(kSpatialClasses), upper_type) !=
         std::end(kSpatialClasses);
}

std::string element_info_json(const SpfModel& model, const MeshPlan& plan,
                              const RelationIndex& index, uint32_t instance_index) {
  const uint64_t id = plan.products[instance_index].instance_id;
  const Entity* e = model.entity(id);
  JsonWriter json;
  json.begin_object();
  json.key("instance_index").uinteger(instance_index);
  json.key("express_id").uinteger(id);
  if (!e) {  // a planned product always exists; this only keeps the text whole
    json.end_object();
    return json.take();
  }
  const std::string_view type = model.type_name(*e);
  json.key("class").string(ifc_class_name(type));
  json.key("global_id");
  write_text_param(model, *e, 0, json);
  json.key("name");
  write_text_param(model, *e, 2, json);
  json.key("description");
  write_text_param(model, *e, 3, json);
  json.key("object_type");
  write_text_param(model, *e, 4, json);
  json.key("tag");
  // Spatial classes hold something else at position 7, such as the LongName of a storey, so they
  // must not be read as having a tag.
  if (is_spatial_class(type)) json.null();
  else write_text_param(model, *e, type == "IFCPROXY" ? 8 : 7, json);

  json.key("predefined_type");
  const int position = predefined_type_position(type, index.older_schema);
  // The sign is tested before the cast, as -1 would turn into a huge index.
  const Value* predefined = position >= 0 ? model.param(*e, static_cast<size_t>(position)) : nullptr;
  if (predefined && predefined->kind == ValueKind::Enum) json.string(utf8_text(model.text(*predefined)));
  else json.null();

  // Up through containment, aggregation and nesting to the first storey;
  // the first space passed on the way is the element's space.
  uint64_t storey = 0, space = 0;
  uint64_t current = id;
  // The walk starts above the element, so a picked space is not reported as its own space. For a
  // part of an assembly with no container of its own, the first step goes to the assembly and the
  // next to the storey that contains it. A chain that ends without a storey leaves `storey` at 0,
  // written as null, but keeps a space already found.
  for (int step = 0; step < kMaxChainSteps; ++step) {
    uint64_t next = index.container_of.first(current);
    if (!next) next = index.parent_of.first(current);
    if (!next) next = index.nested_in.first(current);
    const Entity* up = next ? model.entity(next) : nullptr;
    if (!up) break;
    current = next;
    const std::string_view up_type = model.type_name(*up);
    if (up_type == "IFCSPACE" && !space) space = current;
    if (up_type == "IFCBUILDINGSTOREY") {
      storey = current;
      break;
    }
  }
  json.key("storey");
  write_reference(model, storey, json);
  json.key("space");
  write_reference(model, space, json);

  const uint64_t type_id = index.type_of.first(id);
  const Entity* type_object = type_id ? model.entity(type_id) : nullptr;
  json.key("type");
  write_reference(model, type_object ? type_id : 0, json);

  std::vector<std::string> materials;
  for (const auto& [object, material] : index.materials.range(id))
    collect_materials(model, material, 0, materials);
  // The type's materials are a fallback, used only when the element's own relations gave no name;
  // the two are not merged.
  if (materials.empty() && type_object)
    for (const auto& [object, material] : index.materials.range(type_id))
      collect_materials(model, material, 0, materials);
  json.key("materials").begin_array();
  for (const std::string& name : materials) json.string(name);
  json.end_array();

  json.key("property_sets").begin_array();
  std::vector<uint64_t> written;  // a set related twice is shown once
  for (const auto& [object, set] : index.property_sets.range(id)) {
    if (std::find(written.begin(), written.end(), set) != written.end()) continue;
    written.push_back(set);
    write_property_set(model, index, set, "instance", json);
  }
  if (type_object) {
    // Position 5 is HasPropertySets on a type object. These sets come after the element's own, and
    // "source" tells apart sets that share a name.
    const Value* has = model.param(*type_object, 5);
    if (has && has->kind == ValueKind::List)
      for (const Value& member : model.items(*has))
        if (member.kind == ValueKind::Ref) write_property_set(model, index, member.ref, "type", json);
  }
  json.end_array();
  json.end_object();
  return json.take();
}

}  // namespace quarnix::interpret
