// The model's georeferencing record, reported in the manifest as authored.
#pragma once

#include <optional>
#include <string>

#include "spf/model.h"

namespace quarnix::interpret {

// Map conversion and projected CRS as written in the file: the numbers are
// in the project's length unit and are never scaled to millimetres.
struct Georef {
  bool has_map_conversion = false;
  double eastings = 0.0;
  double northings = 0.0;
  double orthogonal_height = 0.0;
  double x_axis_abscissa = 1.0;
  double x_axis_ordinate = 0.0;
  double scale = 1.0;
  std::optional<std::string> crs_name;
  std::optional<std::string> crs_vertical;
  std::optional<std::string> crs_description;
};

// Reads the first IfcMapConversion and its projected CRS; the default record
// when there is no map conversion. Never fails.
Georef read_georef(const spf::SpfModel& model);

}  // namespace quarnix::interpret
