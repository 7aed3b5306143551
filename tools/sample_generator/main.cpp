// quarnix-samplegen: writes the project's generated sample models.
//
//   quarnix-samplegen tower    [--storeys N] [--columns N] [--rows N] OUT.ifc
//   quarnix-samplegen building [--storeys N] [--bays-x N] [--bays-y N]
//                              [--windows-per-bay N] [--plant N] OUT.ifc
//   quarnix-samplegen building --target-mb N OUT.ifc
//
// --target-mb picks the storeys (and, for the largest, the bays) so that the
// file lands near N MB (10^6 bytes): 100, 500 and 1000 make the large-input
// benchmark models. They are never committed.
// Same arguments, same bytes. The defaults write the committed samples;
// larger parameters make the benchmark models.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "models.h"

namespace {

using namespace quarnix::samplegen;

constexpr const char* kUsage =
    "usage: quarnix-samplegen tower [--storeys N] [--columns N] [--rows N] OUT.ifc\n"
    "       quarnix-samplegen building [--storeys N] [--bays-x N] [--bays-y N]\n"
    "                                  [--windows-per-bay N] [--plant N] OUT.ifc\n"
    "       quarnix-samplegen building --target-mb N OUT.ifc\n";

int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

bool parse_count(const char* text, int min, int max, int& out) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (!*text || *end || value < min || value > max) return false;
  out = static_cast<int>(value);
  return true;
}

const char* base_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string mode = argv[1];
  TowerOptions tower;
  BuildingOptions building;
  struct Flag {
    const char* name;
    int* value;
    int min, max;
  };
  Flag flags[8];
  int flag_count = 0;
  if (mode == "tower") {
    flags[flag_count++] = {"--storeys", &tower.storeys, 1, 10000};
    flags[flag_count++] = {"--columns", &tower.columns, 1, 10000};
    flags[flag_count++] = {"--rows", &tower.rows, 1, 10000};
  } else if (mode == "building") {
    flags[flag_count++] = {"--storeys", &building.storeys, 1, 1000};
    flags[flag_count++] = {"--bays-x", &building.bays_x, 1, 1000};
    flags[flag_count++] = {"--bays-y", &building.bays_y, 1, 1000};
    flags[flag_count++] = {"--windows-per-bay", &building.windows_per_bay, 0, 3};
    flags[flag_count++] = {"--plant", &building.plant_units, 0, 10000};
  } else {
    return usage();
  }

  int target_mb = 0;
  if (mode == "building") flags[flag_count++] = {"--target-mb", &target_mb, 1, 4000};

  const char* out_path = nullptr;
  for (int i = 2; i < argc; ++i) {
    bool matched = false;
    for (int f = 0; f < flag_count; ++f) {
      if (std::strcmp(argv[i], flags[f].name) != 0) continue;
      if (i + 1 >= argc || !parse_count(argv[i + 1], flags[f].min, flags[f].max, *flags[f].value)) {
        std::fprintf(stderr, "quarnix-samplegen: %s needs a whole number from %d to %d\n",
                     flags[f].name, flags[f].min, flags[f].max);
        return 2;
      }
      ++i;
      matched = true;
    }
    if (matched) continue;
    if (argv[i][0] == '-' || out_path) return usage();
    out_path = argv[i];
  }
  if (!out_path) return usage();
  if (target_mb > 0) building = building_for_target(static_cast<uint64_t>(target_mb) * 1000000);

  std::FILE* file = std::fopen(out_path, "wb");
  if (!file) {
    std::fprintf(stderr, "quarnix-samplegen: cannot write %s\n", out_path);
    return 1;
  }
  bool ok;
  {
    StepWriter writer(file, mode == "tower" ? kTowerSeed : kBuildingSeed);
    if (mode == "tower") {
      write_tower(writer, tower, base_name(out_path));
    } else {
      write_building(writer, building, base_name(out_path));
    }
    ok = !writer.failed();
  }
  if (std::fclose(file) != 0 || !ok) {
    std::fprintf(stderr, "quarnix-samplegen: writing %s failed\n", out_path);
    return 1;
  }
  return 0;
}
