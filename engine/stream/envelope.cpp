/*
 * Checks UTF-8 byte by byte and lets the result decide which text goes into a JSON error object. A
 * MeshBufferError joins its kind's prefix to the message before the check, so one bad byte in the
 * message replaces prefix and message together with the fallback.
 */
#include "stream/envelope.h"

#include <cstdint>

#include "common/json_writer.h"

namespace quarnix::stream {

bool is_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp;
    uint32_t min;
    if ((c & 0xE0) == 0xC0) {
      len = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, cp = c & 0x07, min = 0x10000;
    } else {
      return false;
    }
    // Must come before the loop below, which reads up to p[i + len - 1]; i < n here, so the
    // subtraction cannot wrap.
    if (n - i < len) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // ED A0 80 decodes to 0xD800 and is refused as a surrogate; C0 80 decodes to 0, below its min
    // of 0x80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

std::string thrown_envelope(std::string_view message, std::string_view fallback) {
  std::string out = "{\"error\": ";
  if (is_utf8(message)) {
    append_json_string(out, message);
  } else {
    append_json_string(out, fallback);
  }
  out += '}';
  return out;
}

}  // namespace quarnix::stream

namespace quarnix::stream {

std::string MeshBufferError::text() const {
  return (kind == Kind::Parse ? "mesh buffer parse error: " : "mesh buffer encode error: ") + message;
}

std::string MeshBufferError::envelope(std::string_view fallback) const {
  return thrown_envelope(text(), fallback);
}

}  // namespace quarnix::stream
