// UTF-8 helpers for the STEP reader: validation of the whole input, decoding
// of one scalar value from text already known to be valid, encoding, and the
// two Unicode properties the lexer asks about.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quarnix::spf {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(const uint8_t* data, size_t size);

// Decodes the scalar value at p (valid UTF-8, at least one byte left) and
// stores its encoded length in `length`.
inline uint32_t decode_utf8(const char* p, size_t& length) {
  const auto b0 = static_cast<uint8_t>(p[0]);
  if (b0 < 0x80) {
    length = 1;
    return b0;
  }
  const auto b1 = static_cast<uint8_t>(p[1]) & 0x3Fu;
  if (b0 < 0xE0) {
    length = 2;
    return ((b0 & 0x1Fu) << 6) | b1;
  }
  const auto b2 = static_cast<uint8_t>(p[2]) & 0x3Fu;
  if (b0 < 0xF0) {
    length = 3;
    return ((b0 & 0x0Fu) << 12) | (b1 << 6) | b2;
  }
  const auto b3 = static_cast<uint8_t>(p[3]) & 0x3Fu;
  length = 4;
  return ((b0 & 0x07u) << 18) | (b1 << 12) | (b2 << 6) | b3;
}

void append_utf8(std::string& out, uint32_t code_point);

// The Unicode White_Space property.
bool is_unicode_whitespace(uint32_t c);
// Unicode Alphabetic or Numeric.
bool is_unicode_alphanumeric(uint32_t c);

}  // namespace quarnix::spf
