#include "interpret/identity.h"

#include <array>
#include <cstdint>

namespace quarnix::interpret {
namespace {

// Position of a byte in `0-9A-Za-z_$`, or -1.
int digit_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 36;
  if (c == '_') return 62;
  if (c == '$') return 63;
  return -1;
}

}  // namespace

std::string element_identity(std::string_view global_id) {
  if (global_id.size() != 22) return std::string(global_id);
  // 22 base-64 digits are 132 bits: the first digit carries the top 4 bits
  // (only 0..3 fit in 128), the other 21 digits exactly 126 bits.
  const int first = digit_value(static_cast<unsigned char>(global_id[0]));
  if (first < 0 || first > 3) return std::string(global_id);
  uint64_t high = 0;
  uint64_t low = static_cast<uint64_t>(first);
  for (size_t i = 1; i < global_id.size(); ++i) {
    const int v = digit_value(static_cast<unsigned char>(global_id[i]));
    if (v < 0) return std::string(global_id);
    high = (high << 6) | (low >> 58);
    low = (low << 6) | static_cast<uint64_t>(v);
  }

  std::array<uint8_t, 16> bytes{};
  for (int i = 0; i < 8; ++i) {
    bytes[i] = static_cast<uint8_t>(high >> (56 - 8 * i));
    bytes[8 + i] = static_cast<uint8_t>(low >> (56 - 8 * i));
  }
  static constexpr char kHex[] = "0123456789abcdef";
  // Written into a fixed buffer first: every product of a plan has one.
  char text[36];
  size_t at = 0;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text[at++] = '-';
    text[at++] = kHex[bytes[i] >> 4];
    text[at++] = kHex[bytes[i] & 15];
  }
  return std::string(text, at);
}

}  // namespace quarnix::interpret
