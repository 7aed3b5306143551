/*
 * Copies the first map conversion and its projected CRS out of the model into a plain record, with
 * defaults for missing numbers and empty optionals for missing texts.
 */
#include "interpret/georef.h"

#include "interpret/numbers.h"

namespace quarnix::interpret {
namespace {

// Copies the text into an owned string; an attribute without text stays distinct from an empty
// one.
std::optional<std::string> optional_string(const spf::SpfModel& model, const spf::Entity& entity,
                                           size_t index) {
  const auto text = string_param(model, entity, index);
  if (!text) return std::nullopt;
  return std::string(*text);
}

// The CRS the conversion targets, or else the file's first projected CRS.
const spf::Entity* projected_crs(const spf::SpfModel& model, const spf::Entity& conversion) {
  if (const spf::Entity* target = ref_param_of_type(model, conversion, 1, "IFCPROJECTEDCRS"))
    return target;
  const auto all = model.ids_of_type("IFCPROJECTEDCRS");
  return all.empty() ? nullptr : model.entity(all.front());
}

}  // namespace

Georef read_georef(const spf::SpfModel& model) {
  Georef georef;
  const auto conversions = model.ids_of_type("IFCMAPCONVERSION");
  if (conversions.empty()) return georef;
  const spf::Entity* conversion = model.entity(conversions.front());
  if (!conversion) return georef;

  // Set before the CRS is looked up, so it stays true for a conversion that has none.
  georef.has_map_conversion = true;
  georef.eastings = number_param(model, *conversion, 2).value_or(0.0);
  georef.northings = number_param(model, *conversion, 3).value_or(0.0);
  georef.orthogonal_height = number_param(model, *conversion, 4).value_or(0.0);
  // Missing values fall back to the identity: axis (1, 0) means no rotation and scale 1 no
  // scaling, matching the zero offsets above.
  georef.x_axis_abscissa = number_param(model, *conversion, 5).value_or(1.0);
  georef.x_axis_ordinate = number_param(model, *conversion, 6).value_or(0.0);
  georef.scale = number_param(model, *conversion, 7).value_or(1.0);

  if (const spf::Entity* crs = projected_crs(model, *conversion)) {
    georef.crs_name = optional_string(model, *crs, 0);
    georef.crs_description = optional_string(model, *crs, 1);
    // Position 2, the geodetic datum, is not kept, hence the step from 1 to 3.
    georef.crs_vertical = optional_string(model, *crs, 3);
  }
  return georef;
}

}  // namespace quarnix::interpret
