// ASCII helpers for names read from files: IFC type and enumeration names
// compare without regard to ASCII case, and nothing else is folded.
#pragma once

#include <string_view>

namespace quarnix {

// ASCII case-insensitive equality; other bytes compare exactly.
inline bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

}  // namespace quarnix
