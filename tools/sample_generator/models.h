// The generated sample models.
#pragma once

#include <cstdint>

#include "step_writer.h"

namespace quarnix::samplegen {

// A tower of identical square walls on a grid, one grid per storey.
struct TowerOptions {
  int storeys = 8;
  int columns = 32;        // walls along x
  int rows = 4;            // walls along y
  int64_t spacing = 1000;  // mm between wall centres
  int64_t storey_height = 3000;
  int64_t wall_size = 300;  // square section, mm
  int64_t wall_height = 3000;
};

// An office block on a grid of bays with two setbacks: facade walls with
// window voids and windows, floor planks, columns, primary and secondary
// beams, a stair core per storey and plant on the roof.
struct BuildingOptions {
  int storeys = 16;
  int bays_x = 9;
  int bays_y = 7;
  int64_t bay = 6000;
  int64_t storey_height = 3600;
  int windows_per_bay = 3;
  int plant_units = 30;
};

// GlobalId seeds; they differ per mode so the two models share no identity.
constexpr uint64_t kTowerSeed = 0x746f776572ull;
constexpr uint64_t kBuildingSeed = 0x6f6666696365ull;

void write_tower(StepWriter& out, const TowerOptions& options, const char* file_name);
void write_building(StepWriter& out, const BuildingOptions& options, const char* file_name);

// Options of a building whose file lands near `target_bytes` (within half a
// storey, about 1 MB, of it): 21 x 21 bays and as many storeys as it takes,
// wider plans only past 1,000 storeys.
BuildingOptions building_for_target(uint64_t target_bytes);

}  // namespace quarnix::samplegen
