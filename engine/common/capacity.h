// Nominal capacities for the memory figures the engine reports. The figures
// count memory by what is reserved, with fixed rules instead of whatever the
// real containers happen to do, so every build (native, wasm) reports the
// same numbers for the same file.
#pragma once

#include <cstdint>

namespace quarnix {

// A hash map filled one entry at a time holds 3, then 7, then 14, and from
// there twice as many entries before it must grow; an empty map holds none.
inline uint64_t nominal_map_capacity(uint64_t entries) {
  if (entries == 0) return 0;
  if (entries <= 3) return 3;
  if (entries <= 7) return 7;
  uint64_t capacity = 14;
  while (capacity < entries) capacity *= 2;
  return capacity;
}

// A list grown by appending holds 4 entries at first, then doubles; an empty
// list holds none. Lists shrunk to fit have capacity equal to their length.
inline uint64_t nominal_vec_capacity(uint64_t length) {
  if (length == 0) return 0;
  uint64_t capacity = 4;
  while (capacity < length) capacity *= 2;
  return capacity;
}

inline uint64_t saturating_add(uint64_t a, uint64_t b) {
  const uint64_t sum = a + b;
  return sum < a ? UINT64_MAX : sum;
}

}  // namespace quarnix
