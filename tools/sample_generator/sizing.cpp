#include <stdio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "models.h"

namespace quarnix::samplegen {
namespace {

ssize_t count_bytes(void* counter, const char*, size_t size) {
  *static_cast<uint64_t*>(counter) += size;
  return static_cast<ssize_t>(size);
}

// Bytes the building of these options writes, counted, not stored.
uint64_t building_bytes(const BuildingOptions& options) {
  uint64_t count = 0;
  cookie_io_functions_t io{};
  io.write = count_bytes;
  std::FILE* file = fopencookie(&count, "w", io);
  if (!file) return 0;
  {
    StepWriter writer(file, kBuildingSeed);
    write_building(writer, options, "size.ifc");
  }
  std::fclose(file);
  return count;
}

}  // namespace

// A file grows with its storeys almost linearly (the setbacks take fixed
// fractions of the height; only the instance numbers get longer), so two
// small buildings of the same plan give a first guess, and two corrections
// on the counted size of the guess land it within half a storey. Plans widen
// past 21 x 21 bays only when the storeys would pass the generator's limit
// of 1,000.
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
      for (int pass = 0; pass < 2 && options.storeys > 8; ++pass) {
        const double got = static_cast<double>(building_bytes(options));
        const double per = got / options.storeys;
        const double better = options.storeys + std::round((static_cast<double>(target_bytes) - got) / per);
        options.storeys = static_cast<int>(std::clamp(better, 1.0, 1000.0));
      }
      return options;
    }
    options.bays_x = options.bays_y = std::min(1000, options.bays_x * 3 / 2);
  }
}

}  // namespace quarnix::samplegen
