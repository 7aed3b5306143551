// Failure texts of the streaming operations: the thrown envelope
// {"error": "<message>"} with the message as a JSON string, and the stand-in
// used when the message itself cannot be written as one.
#pragma once

#include <string>
#include <string_view>

namespace quarnix::stream {

// True when `text` is well-formed UTF-8 (no overlongs, surrogates or code
// points past U+10FFFF), i.e. it can be written as a JSON string.
bool is_utf8(std::string_view text);

// {"error": <message as a JSON string>}, or with `fallback` (already valid)
// in its place when the message is not UTF-8.
std::string thrown_envelope(std::string_view message, std::string_view fallback);

}  // namespace quarnix::stream
