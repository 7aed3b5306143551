#include <algorithm>
#include <cmath>
#include <cstdio>

#include "models.h"

namespace quarnix::samplegen {
namespace {

// Bytes the building of these options writes (into a temporary file).
uint64_t building_bytes(const BuildingOptions& options) {
  std::FILE* file = std::tmpfile();
  if (!file) return 0;
  {
    StepWriter writer(file, kBuildingSeed);
    write_building(writer, options, "size.ifc");
  }
  std::fseek(file, 0, SEEK_END);
  const long size = std::ftell(file);
  std::fclose(file);
  return size > 0 ? static_cast<uint64_t>(size) : 0;
}

}  // namespace

// A file grows with its storeys almost exactly linearly (the setbacks take
// fixed fractions of the height), so two small buildings of the same plan
// give the bytes a storey adds and the fixed part; the storeys follow. Plans
// widen past 21 x 21 bays only when the storeys would pass the generator's
// limit of 1,000.
BuildingOptions building_for_target(uint64_t target_bytes) {
  BuildingOptions options;
  options.bays_x = options.bays_y = 21;
  for (;;) {
    BuildingOptions a = options, b = options;
    a.storeys = 4;
    b.storeys = 8;
    const double at4 = static_cast<double>(building_bytes(a));
    const double at8 = static_cast<double>(building_bytes(b));
    const double per_storey = std::max(1.0, (at8 - at4) / 4);
    const double fixed = at4 - 4 * per_storey;
    const double storeys = std::round((static_cast<double>(target_bytes) - fixed) / per_storey);
    if (storeys <= 1000 || options.bays_x >= 1000) {
      options.storeys = static_cast<int>(std::clamp(storeys, 1.0, 1000.0));
      return options;
    }
    options.bays_x = options.bays_y = std::min(1000, options.bays_x * 3 / 2);
  }
}

}  // namespace quarnix::samplegen
