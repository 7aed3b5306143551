/*
 * Reads projection options from JSON text, checks their values and writes them back out as JSON.
 * Reading is event-driven: the JSON parser pulls characters through an iterator that records its
 * progress in a shared counter, and a SAX handler stores each scalar straight into the options or
 * stops with a message carrying the current position. The root may be an object, or an array whose
 * values follow the order of the field table. Reading settles only shape, types and integer width;
 * value rules are a separate step that the caller must run on the result.
 */
#include "projection/options.h"

#include <array>
#include <cstddef>
#include <iterator>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

namespace quarnix::projection {
namespace {

// U32 and I64 both accept JSON integers and differ only in the range allowed.
enum class Kind { U32, I64, Text, Boolean };

struct Field {
  std::string_view key;
  Kind kind;
};

constexpr size_t kFieldCount = 9;
// The index of an entry is used as its identity: it is the value's position in array input, and
// i64_slot and the text case of scalar select members by it. Moving or inserting an entry means
// updating both of those.
constexpr std::array<Field, kFieldCount> kFields{{
    {"version", Kind::U32},
    {"cut_height_mm", Kind::I64},
    {"cut_band_mm", Kind::I64},
    {"view_below_mm", Kind::I64},
    {"view_above_mm", Kind::I64},
    {"tolerance_mm", Kind::I64},
    {"hidden_lines", Kind::Text},
    {"include_mep", Kind::Boolean},
    {"mep_representation", Kind::Text},
}};

std::string_view expected(Kind kind) {
  switch (kind) {
    case Kind::U32: return "u32";
    case Kind::I64: return "i64";
    case Kind::Text: return "a string";
    case Kind::Boolean: return "a boolean";
  }
  // Reached only for a value outside the enumerators.
  return "";
}

std::string backticked(std::string_view name) {
  std::string s = "`";
  s += name;
  s += '`';
  return s;
}

// Reads the text one character at a time and remembers how far the JSON
// reader got, so that our own findings (a missing key, a wrong type) name a
// line and column just like the reader's syntax errors do.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  // Every copy the parser makes keeps the same counter pointer, so progress is recorded whichever
  // copy does the reading.
  CountingIterator(const char* at, const char* begin, size_t* consumed)
      : at_(at), begin_(begin), consumed_(consumed) {}

  // Counting happens on the read, not on the increment, so a character counts once it has been
  // looked at. Reading offset 4 sets the counter to 5.
  reference operator*() const {
    *consumed_ = static_cast<size_t>(at_ - begin_) + 1;
    return *at_;
  }
  CountingIterator& operator++() {
    ++at_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator old = *this;
    ++at_;
    return old;
  }
  // Position alone decides equality, which is what lets the parser detect the end of the text.
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }
  bool operator!=(const CountingIterator& other) const { return at_ != other.at_; }

 private:
  const char* at_;
  const char* begin_;
  size_t* consumed_;
};

// "at line L, column C" of the point after the first `consumed` characters,
// counted the way the JSON reader counts them.
std::string position_text(std::string_view text, size_t consumed) {
  size_t line = 1, column = 0;
  for (size_t i = 0; i < consumed && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return " at line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Keeps valid UTF-8 as it is and writes any other byte as \xNN, so that a
// description quoting broken input can still travel inside a JSON string.
std::string printable(std::string_view text) {
  // Length announced by a lead byte, or 0 for a byte that cannot start a sequence: continuation
  // bytes, C0 and C1 (only overlong forms) and F5 upwards.
  auto sequence_length = [](unsigned char c) -> size_t {
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) return 2;
    if (c >= 0xE0 && c <= 0xEF) return 3;
    if (c >= 0xF0 && c <= 0xF4) return 4;
    return 0;
  };
  auto valid_at = [&](size_t i, size_t len) {
    // Also rejects a sequence cut off by the end of the text, which keeps the reads through b in
    // bounds.
    if (len == 0 || i + len > text.size()) return false;
    const auto b = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
    for (size_t k = 1; k < len; ++k) {
      if ((b(k) & 0xC0) != 0x80) return false;
    }
    if (len == 3 && b(0) == 0xE0 && b(1) < 0xA0) return false;  // overlong
    if (len == 3 && b(0) == 0xED && b(1) > 0x9F) return false;  // surrogate
    if (len == 4 && b(0) == 0xF0 && b(1) < 0x90) return false;  // overlong
    if (len == 4 && b(0) == 0xF4 && b(1) > 0x8F) return false;  // past U+10FFFF
    return true;
  };
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    const size_t len = sequence_length(c);
    if (valid_at(i, len)) {
      out.append(text.substr(i, len));
      i += len;
      continue;
    }
    static const char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 15];
    // Only the one bad byte is skipped, so decoding resumes at the very next one. A text ending in
    // the truncated pair E2 82 gives \xe2\x82.
    ++i;
  }
  return out;
}

// Follows the reader's events over the one root value and fills the options,
// stopping at the first thing that does not fit. Nothing is built but the
// options themselves.
class OptionsReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  // The counter is held by reference because it moves on while parsing; it must outlive this
  // object, as must the text.
  OptionsReader(std::string_view text, const size_t& consumed) : text_(text), consumed_(consumed) {}

  // Filled value by value, so it is complete only if the whole parse succeeded.
  PlanProjectionOpts opts;
  std::string problem;  // our own finding; empty when the reader's error stopped us
  std::string reader_error;

  // A Value with no flag set matches no field kind, so null is refused for every field.
  bool null() override { return scalar("null", {}); }
  bool boolean(bool value) override {
    Value v;
    v.boolean = value;
    v.is_boolean = true;
    return scalar(value ? "boolean `true`" : "boolean `false`", v);
  }
  bool number_integer(number_integer_t value) override {
    Value v;
    v.integer = value;
    v.is_integer = true;
    return scalar("integer `" + std::to_string(value) + "`", v);
  }
  bool number_unsigned(number_unsigned_t value) override {
    Value v;
    v.is_integer = true;
    // Nonnegative integers arrive here. 9223372036854775808 is one past the signed limit and is
    // marked too large, so it is reported as out of range and not as a wrong type.
    if (value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      v.integer = static_cast<int64_t>(value);
    } else {
      v.too_large = true;
    }
    return scalar("integer `" + std::to_string(value) + "`", v);
  }
  bool number_float(number_float_t, const string_t& raw) override {
    // The reader hands integers beyond 64 bits over as floats; they are
    // still integers, only out of range.
    const bool integral = raw.find_first_of(".eE") == std::string::npos;
    // The spelling decides: 1.0 and 1e3 are floating point and refused, while 18446744073709551616
    // is an integer that is too large.
    Value v;
    if (integral) {
      v.is_integer = true;
      v.too_large = true;
      return scalar("integer `" + raw + "`", v);
    }
    return scalar("floating point `" + raw + "`", v);
  }
  bool string(string_t& value) override {
    Value v;
    // Borrows the parser's string for the length of this call; scalar copies the text before
    // returning.
    v.text = &value;
    return scalar("string " + quoted_text(value), v);
  }
  bool binary(binary_t&) override { return scalar("binary data", {}); }

  bool start_object(std::size_t) override { return open(Root::Object, "object"); }
  bool start_array(std::size_t) override { return open(Root::Array, "array"); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    for (size_t i = 0; i < kFieldCount; ++i) {
      if (kFields[i].key != name) continue;
      // A field counts as seen once its value has been stored, so a repeated key is refused before
      // its second value is read.
      if (seen_[i]) return refuse("duplicate field " + backticked(name));
      // Remembered for the value event that follows, where target picks it up.
      current_ = i;
      return true;
    }
    std::string known;
    for (size_t i = 0; i < kFieldCount; ++i) {
      known += i ? ", " : "";
      known += backticked(kFields[i].key);
    }
    return refuse("unknown field " + backticked(printable(name)) + ", expected one of " + known);
  }

  // Called for syntax errors, not when one of our own handlers returns false, so reader_error and
  // problem are not both set by one parse.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    // The reader's text starts with its own error id in brackets; the rest
    // is the description worth showing.
    std::string_view what = error.what();
    const size_t close = what.find("] ");
    if (!what.empty() && what.front() == '[' && close != std::string_view::npos) {
      what.remove_prefix(close + 2);
    }
    reader_error = printable(what);
    return false;
  }

 private:
  enum class Root { None, Object, Array };

  // One scalar in a form common to all events. The integer is meaningful only if is_integer is set
  // and too_large is not.
  struct Value {
    int64_t integer = 0;
    bool is_integer = false;
    bool too_large = false;  // an integer beyond the signed 64-bit range
    bool boolean = false;
    bool is_boolean = false;
    const std::string* text = nullptr;
  };

  // Returning false from a handler makes the parser stop, so handlers return this result directly.
  // The position is taken from the counter at this moment.
  bool refuse(const std::string& what) {
    problem = what + position_text(text_, consumed_);
    return false;
  }

  bool open(Root kind, std::string_view found) {
    if (depth_ == 0) {
      root_ = kind;
      depth_ = 1;
      return true;
    }
    // Option values are scalars; a nested container is the wrong type.
    return wrong_type(std::string(found));
  }

  // Runs for both root forms, and every field is required. The first gap in table order is named:
  // an array of two values is refused for missing `cut_band_mm`.
  bool close() {
    // Only the root ever closes: nested containers are refused on opening.
    for (size_t i = 0; i < kFieldCount; ++i) {
      if (!seen_[i]) return refuse("missing field " + backticked(kFields[i].key));
    }
    depth_ = 0;
    return true;
  }

  // The field the next value belongs to, or nullopt after refusing.
  std::optional<size_t> target() {
    // In an object the grammar puts a key before each value, so current_ is already set. In an
    // array the number of values stored so far is the next index; a tenth value gives "invalid
    // length 10".
    if (root_ == Root::Object) return current_;
    if (count_ >= kFieldCount) {
      refuse("invalid length " + std::to_string(count_ + 1) + ", expected an array of " +
             std::to_string(kFieldCount) + " options");
      return std::nullopt;
    }
    return count_;
  }

  bool wrong_type(const std::string& found) {
    if (depth_ == 0) return refuse("invalid type: " + found + ", expected an options object or array");
    auto field = target();
    // target has already recorded the reason, which must not be overwritten.
    if (!field) return false;
    return refuse("invalid type: " + found + ", expected " + std::string(expected(kFields[*field].kind)) +
                  " for " + backticked(kFields[*field].key));
  }

  // For values of the right type that do not fit, hence "invalid value" where wrong_type says
  // "invalid type".
  bool out_of_range(const std::string& found, size_t field) {
    return refuse("invalid value: " + found + ", expected " + std::string(expected(kFields[field].kind)) +
                  " for " + backticked(kFields[field].key));
  }

  // Common end of all scalar events. Nothing is stored or counted until the value has passed the
  // checks of its field.
  bool scalar(const std::string& found, const Value& v) {
    if (depth_ == 0) return wrong_type(found);
    auto field = target();
    if (!field) return false;
    const size_t f = *field;
    switch (kFields[f].kind) {
      case Kind::U32:
        if (!v.is_integer) return wrong_type(found);
        // Compared as 64-bit before the cast; otherwise 4294967297 would wrap to 1 and pass as a
        // valid version.
        if (v.too_large || v.integer < 0 || v.integer > static_cast<int64_t>(UINT32_MAX)) {
          return out_of_range(found, f);
        }
        opts.version = static_cast<uint32_t>(v.integer);
        break;
      case Kind::I64:
        if (!v.is_integer) return wrong_type(found);
        if (v.too_large) return out_of_range(found, f);
        *i64_slot(f) = v.integer;
        break;
      // Index 6 is `hidden_lines`; the only other text field is `mep_representation`.
      case Kind::Text:
        if (!v.text) return wrong_type(found);
        (f == 6 ? opts.hidden_lines : opts.mep_representation) = *v.text;
        break;
      // The table has a single boolean field, so no index is needed to choose the member.
      case Kind::Boolean:
        if (!v.is_boolean) return wrong_type(found);
        opts.include_mep = v.boolean;
        break;
    }
    // seen_ serves the duplicate and missing checks, count_ the next array position.
    seen_[f] = true;
    ++count_;
    return true;
  }

  // Valid only for the I64 entries, 1 to 5. The default stands for 5, so a new I64 field needs a
  // case of its own or it would overwrite the tolerance.
  int64_t* i64_slot(size_t field) {
    switch (field) {
      case 1: return &opts.cut_height_mm;
      case 2: return &opts.cut_band_mm;
      case 3: return &opts.view_below_mm;
      case 4: return &opts.view_above_mm;
      default: return &opts.tolerance_mm;
    }
  }

  std::string_view text_;
  const size_t& consumed_;
  Root root_ = Root::None;
  // 0 before and after the root value, 1 inside it; it goes no deeper because nested containers
  // are refused.
  int depth_ = 0;
  size_t current_ = 0;
  size_t count_ = 0;
  std::array<bool, kFieldCount> seen_{};
};

}  // namespace

std::string quoted_text(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    unsigned code = c;
    size_t extra = 0;
    // C1 controls arrive as two UTF-8 bytes, C2 80..C2 9F.
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      // After C2 the second byte equals the code point, so C2 85 becomes code 85. extra then skips
      // that byte at the end of the loop.
      if (next >= 0x80 && next <= 0x9F) code = next, extra = 1;
    }
    switch (code) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F && (code == 0x7F || extra))) {
          out += "\\u{";
          if (code >= 16) out += kHex[code >> 4];
          out += kHex[code & 15];
          out += '}';
        } else {
          out += static_cast<char>(c);
        }
    }
    i += extra;
  }
  out += '"';
  return out;
}

Result<PlanProjectionOpts> read_projection_options(std::string_view text) {
  size_t consumed = 0;
  OptionsReader reader(text, consumed);
  const char* begin = text.data();
  const char* end = begin + text.size();
  // Both iterators share the counter, but the end one is only compared against and never moves it.
  // Anything but whitespace after the root value is a syntax error.
  const bool ok = nlohmann::json::sax_parse(CountingIterator(begin, begin, &consumed),
                                            CountingIterator(end, begin, &consumed), &reader);
  if (ok) return std::move(reader.opts);
  // Our own finding wins; an empty problem means the parser itself rejected the text.
  const std::string& why = reader.problem.empty() ? reader.reader_error : reader.problem;
  return fail("invalid projection options: " + why);
}

// Reports the first rule broken, in the order below.
Status validate_projection_options(const PlanProjectionOpts& o) {
  if (o.version != 1) return fail("unsupported projection version " + std::to_string(o.version));
  if (o.hidden_lines != "none") {
    return fail("hidden_lines " + quoted_text(o.hidden_lines) + " is not supported in v1 (only \"none\")");
  }
  // The representation matters only when MEP is drawn, so any text passes while include_mep is
  // false.
  if (o.include_mep && o.mep_representation != "centerline") {
    return fail("mep_representation " + quoted_text(o.mep_representation) +
                " is not supported in v1 (only \"centerline\")");
  }
  if (o.cut_band_mm < 0) return fail("cut_band_mm must be >= 0");
  if (o.tolerance_mm < 1 || o.tolerance_mm > 50) return fail("tolerance_mm must be in 1..=50");
  // Checked before the cut height, so the next test works on a range that is not empty. With a
  // view from -500 to 1500, cut heights of -500 and 1500 are both still accepted.
  if (o.view_below_mm > o.view_above_mm) return fail("view_below_mm must be <= view_above_mm");
  if (o.cut_height_mm < o.view_below_mm || o.cut_height_mm > o.view_above_mm) {
    return fail("cut_height_mm must be within [view_below_mm, view_above_mm]");
  }
  return {};
}

// Writes all nine keys in table order. The reader refuses unknown and missing keys, so a field
// added to kFields has to be added here too for the output to be readable again.
void write_options(JsonWriter& w, const PlanProjectionOpts& o) {
  w.begin_object()
      .key("version").uinteger(o.version)
      .key("cut_height_mm").integer(o.cut_height_mm)
      .key("cut_band_mm").integer(o.cut_band_mm)
      .key("view_below_mm").integer(o.view_below_mm)
      .key("view_above_mm").integer(o.view_above_mm)
      .key("tolerance_mm").integer(o.tolerance_mm)
      .key("hidden_lines").string(o.hidden_lines)
      .key("include_mep").boolean(o.include_mep)
      .key("mep_representation").string(o.mep_representation)
      .end_object();
}

}  // namespace quarnix::projection
