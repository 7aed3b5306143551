// Failure texts of the streaming operations: the thrown envelope
// {"error": "<message>"} with the message as a JSON string, and the stand-in
// used when the message itself cannot be written as one.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace quarnix::stream {

// True when `text` is well-formed UTF-8 (no overlongs, surrogates or code
// points past U+10FFFF), i.e. it can be written as a JSON string.
bool is_utf8(std::string_view text);

// {"error": <message as a JSON string>}, or with `fallback` (already valid)
// in its place when the message is not UTF-8.
std::string thrown_envelope(std::string_view message, std::string_view fallback);

}  // namespace quarnix::stream

namespace quarnix::stream {

// The failure most engine operations travel in: reading or planning a model
// is the parse kind, encoding the encode kind. Its text is the kind's prefix
// and the message; thrown, it is the envelope of that text.
struct MeshBufferError {
  enum class Kind { Parse, Encode };
  Kind kind = Kind::Parse;
  std::string message;

  static MeshBufferError parse(std::string message) { return {Kind::Parse, std::move(message)}; }
  static MeshBufferError encode(std::string message) { return {Kind::Encode, std::move(message)}; }

  // "mesh buffer parse error: ..." / "mesh buffer encode error: ..."
  std::string text() const;
  // {"error": "<text>"}, with `fallback` standing in for a text that cannot
  // be written as a JSON string.
  std::string envelope(std::string_view fallback) const;
};

}  // namespace quarnix::stream
