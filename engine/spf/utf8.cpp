/*
 * Validates UTF-8 byte buffers, encodes code points and classifies them as whitespace or
 * alphanumeric. The functions keep no state between calls; the alphanumeric test alone reads a
 * shared constant table. An empty buffer counts as valid.
 */
#include "spf/utf8.h"

#include <algorithm>
#include <cstring>

namespace quarnix::spf {
namespace {

struct Range {
  uint32_t lo, hi;
};

// The binary search below relies on these ranges being ascending and disjoint, with both ends
// inclusive.
constexpr Range kAlphanumeric[] = {
#include "spf/alnum_table.inc"
};

}  // namespace

bool is_valid_utf8(const uint8_t* data, size_t size) {
  size_t i = 0;
  while (i < size) {
    // Most of an IFC file is ASCII: skip it 32, then eight bytes at a time.
    while (i + 32 <= size) {
      uint64_t w[4];
      std::memcpy(w, data + i, 32);
      // One high bit in any of the 32 bytes stops the skip; the narrower loops then find the spot.
      if ((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ull) break;
      i += 32;
    }
    while (i + 8 <= size) {
      uint64_t word;
      std::memcpy(&word, data + i, 8);
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= size) break;
    const uint8_t b0 = data[i];
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    size_t need;
    uint32_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      need = 2;
      // E0 9F BF would decode to U+07FF, which fits in two bytes.
      if (b0 == 0xE0) lo = 0xA0;       // overlong
      if (b0 == 0xED) hi = 0x9F;       // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      need = 3;
      if (b0 == 0xF0) lo = 0x90;       // overlong
      if (b0 == 0xF4) hi = 0x8F;       // above U+10FFFF
    } else {
      return false;
    }
    // Must precede the reads below; i < size here, so the subtraction cannot wrap.
    if (size - i - 1 < need) return false;
    if (data[i + 1] < lo || data[i + 1] > hi) return false;
    for (size_t k = 2; k <= need; ++k) {
      if ((data[i + k] & 0xC0) != 0x80) return false;
    }
    i += need + 1;
  }
  return true;
}

void append_utf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // U+00E9 gives 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool is_unicode_whitespace(uint32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_unicode_alphanumeric(uint32_t c) {
  if (c < 0x80) {
    // Setting bit 0x20 folds upper case onto lower: 'A' 0x41 becomes 0x61, while '[' 0x5B becomes
    // 0x7B, just past 'z'.
    return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
  }
  const auto* end = std::end(kAlphanumeric);
  const auto* it = std::upper_bound(std::begin(kAlphanumeric), end, c,
                                    [](uint32_t v, const Range& r) { return v < r.lo; });
  // The search finds the first range starting after c, so only its predecessor can hold c; at the
  // table's start there is none.
  return it != std::begin(kAlphanumeric) && c <= (it - 1)->hi;
}

}  // namespace quarnix::spf
