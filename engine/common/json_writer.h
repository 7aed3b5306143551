// Compact JSON output in the exact form the engine's wire texts use: no
// blanks, keys in the order the caller writes them, minimal string escapes,
// doubles in their shortest round-trip form, non-finite doubles as null.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarnix {

// Shortest decimal text that reads back to the same double, laid out as
// `1.0`, `0.5`, `1e21`, `1e-7`, `729013348.8297004`, `-0.0`. Non-finite
// values give "null".
std::string format_double(double value);

// Appends `text` as a JSON string literal, quotes included: `"` and `\`
// escaped with a backslash, control characters as \n \r \t \b \f or \u00xx,
// everything else as UTF-8.
void append_json_string(std::string& out, std::string_view text);
std::string json_string(std::string_view text);

// The envelope every failing operation throws: {"error": "<message>"}.
std::string error_envelope(std::string_view message);

// Streaming writer; commas between members are placed automatically.
class JsonWriter {
 public:
  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  JsonWriter& key(std::string_view name);

  JsonWriter& string(std::string_view text);
  JsonWriter& null();
  JsonWriter& boolean(bool value);
  JsonWriter& integer(int64_t value);
  JsonWriter& uinteger(uint64_t value);
  JsonWriter& number(double value);  // shortest round-trip form
  // Pre-formatted JSON text (a nested document written elsewhere).
  JsonWriter& raw(std::string_view json);

  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void separate();
  std::string out_;
  std::vector<bool> first_;  // per open container: no member written yet
  bool after_key_ = false;
};

}  // namespace quarnix
