/*
 * Splits the clear text of a STEP file (ISO 10303-21) into tokens, one per call of next(). That
 * method skips white space and comments, then picks a reader by the first character; the reader
 * moves pos_ past what it consumed and fills the token, or stores a message through fail() and
 * returns false. Token text is a view, either of the input or of one of two scratch buffers used
 * in turn, so it must be copied if it is to outlive the input or further calls. Strings wrapped
 * over several lines are joined first and then read by the same string reader.
 */
#include "spf/lexer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "spf/utf8.h"

namespace quarnix::spf {
namespace {

// Rows are picked by the switch in alphabet_code_point. The column is the byte minus 0xA0, hence
// 96 entries for 0xA0 to 0xFF.
constexpr uint16_t kAlphabetUpperHalves[5][96] = {
#include "spf/alphabet_table.inc"
};

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads `count` hexadecimal digits at text[pos...]; -1 if any is missing.
int64_t read_hex(std::string_view text, size_t pos, size_t count) {
  // `pos` must not lie beyond the end, or the unsigned subtraction would wrap and let the loop
  // read outside the text. The same holds for starts_with.
  if (text.size() - pos < count) return -1;
  int64_t value = 0;
  for (size_t i = 0; i < count; ++i) {
    const int h = hex_value(text[pos + i]);
    if (h < 0) return -1;
    value = value * 16 + h;
  }
  return value;
}

inline bool starts_with(std::string_view text, size_t pos, std::string_view prefix) {
  return text.size() - pos >= prefix.size() && text.compare(pos, prefix.size(), prefix) == 0;
}

// The code point of byte b (0x80..0xFF) in alphabet `alphabet` for \S\.
uint32_t alphabet_code_point(uint8_t alphabet, uint32_t b) {
  // Bytes 0x80 to 0x9F map to themselves in all alphabets, and the tables start after them. The
  // alphabet number is the letter minus 64, so B is 2, and a number without a table is read as ISO
  // 8859-1, where byte and code point are equal.
  if (b < 0xA0) return b;
  int table = -1;
  switch (alphabet) {
    case 'B' - 64: table = 0; break;
    case 'E' - 64: table = 1; break;
    case 'F' - 64: table = 2; break;
    case 'G' - 64: table = 3; break;
    case 'H' - 64: table = 4; break;
    default: return b;  // ISO 8859-1
  }
  return kAlphabetUpperHalves[table][b - 0xA0];
}

// 1e22 is the largest power of ten that a double holds exactly. The range check on e10 in
// lex_number matches the last index, 22, and must change along with this table.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                             1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                             1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace

bool Lexer::number_error(size_t start, const char* reason) {
  return fail("invalid number at byte " + std::to_string(start) + ": " + reason);
}

// Returns false so that a reader can report and leave in one statement.
bool Lexer::fail(std::string message) {
  error_ = std::move(message);
  return false;
}

std::string& Lexer::scratch() {
  // The buffers alternate, so a text built here survives the next use of scratch() and is cleared
  // by the one after that. A caller can thus hold two such tokens at once, but not three.
  std::string& s = scratch_[scratch_turn_];
  scratch_turn_ ^= 1;
  s.clear();
  return s;
}

void Lexer::skip_separators() {
  const size_t n = text_.size();
  while (pos_ < n) {
    const char c = text_[pos_];
    // Leaves at once for ordinary characters. Slash, minus and non-ASCII bytes need a closer look
    // because they may begin a comment or be Unicode white space.
    if (c > ' ' && c != '/' && c != '-' && static_cast<unsigned char>(c) < 0x80) return;
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\v' || c == '\f') {
      ++pos_;
      continue;
    }
    if (c == '/' && pos_ + 1 < n && text_[pos_ + 1] == '*') {
      const size_t end = text_.find("*/", pos_ + 2);
      pos_ = end == std::string_view::npos ? n : end + 2;
      continue;
    }
    if (c == '-' && pos_ + 1 < n && text_[pos_ + 1] == '-') {
      const size_t end = text_.find('\n', pos_ + 2);
      // Stops at the line break itself, which the next round skips as white space.
      pos_ = end == std::string_view::npos ? n : end;
      continue;
    }
    if (static_cast<unsigned char>(c) >= 0x80) {
      size_t length;
      if (is_unicode_whitespace(decode_utf8(text_.data() + pos_, length))) {
        pos_ += length;
        continue;
      }
    }
    // A lone slash or minus, a control character or other non-ASCII text stays in place, and
    // next() decides whether it starts a token.
    return;
  }
}

bool Lexer::next(Token& token) {
  // Saves the call when a token starts right here, as after most punctuation.
  if (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c <= ' ' || c == '/' || c == '-' || static_cast<unsigned char>(c) >= 0x80) skip_separators();
  }
  token.offset = pos_;
  token.text = {};
  if (pos_ >= text_.size()) {
    // The end of the input is a token and not a failure, and further calls return it again because
    // pos_ stays put.
    token.kind = TokenKind::EndOfInput;
    return true;
  }
  const char c = text_[pos_];
  switch (c) {
    case '(': token.kind = TokenKind::OpenParen; ++pos_; return true;
    case ')': token.kind = TokenKind::CloseParen; ++pos_; return true;
    case ',': token.kind = TokenKind::Comma; ++pos_; return true;
    case ';': token.kind = TokenKind::Semicolon; ++pos_; return true;
    case '=': token.kind = TokenKind::Equals; ++pos_; return true;
    case '*': token.kind = TokenKind::Asterisk; ++pos_; return true;
    case '$': token.kind = TokenKind::Dollar; ++pos_; return true;
    case '#': return lex_instance_ref(token);
    case '\'': return lex_string(token);
    case '"': return lex_binary(token);
    case '.': return lex_enumeration(token);
    default: break;
  }
  // A minus that gets here does not begin a comment, since a double one has been skipped already.
  if (c == '+' || c == '-' || is_digit(c)) return lex_number(token);
  // Setting bit 0x20 folds ASCII upper case to lower case, so one range check covers both.
  // Non-ASCII letters may continue a name but cannot start one.
  if (c == '_' || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')) {
    lex_keyword(token);
    return true;
  }
  return unexpected_character(pos_);
}

bool Lexer::unexpected_character(size_t at) {
  // At the end of the input there is no character to show, and the message carries code point 0.
  uint32_t cp = 0;
  if (at < text_.size()) {
    size_t length;
    cp = decode_utf8(text_.data() + at, length);
  }
  std::string message = "unexpected character '";
  append_utf8(message, cp);
  message += "' at byte " + std::to_string(at);
  return fail(std::move(message));
}

bool Lexer::lex_instance_ref(Token& token) {
  const size_t start = pos_++;
  const size_t first_digit = pos_;
  uint64_t value = 0;
  while (pos_ < text_.size() && is_digit(text_[pos_])) {
    value = value * 10 + static_cast<uint64_t>(text_[pos_] - '0');
    ++pos_;
  }
  const size_t digits = pos_ - first_digit;
  // Up to 19 digits always fit; only longer ones need the careful check.
  bool overflow = false;
  // This sum may have wrapped for longer runs of digits, so it is redone with a check before each
  // step. Length alone is no error, because leading zeros are allowed. With 1844674407370955161
  // collected, a next digit of 5 gives the u64 maximum exactly and passes, while 6 overflows.
  if (digits > 19) {
    value = 0;
    for (size_t i = first_digit; i < pos_ && !overflow; ++i) {
      const uint64_t d = static_cast<uint64_t>(text_[i] - '0');
      if (value > (UINT64_MAX - d) / 10) overflow = true;
      value = value * 10 + d;
    }
  }
  // A bare # and the id 0 are refused like an overflow.
  if (digits == 0 || overflow || value == 0) {
    return fail("invalid instance id format at byte " + std::to_string(start));
  }
  token.kind = TokenKind::InstanceRef;
  token.ref = value;
  return true;
}

std::string_view Lexer::collect_name(bool allow_hyphen) {
  const size_t n = text_.size();
  const size_t start = pos_;
  // Names in files are nearly always upper-case ASCII already: hand out a
  // view of the input unless a character needs changing.
  while (pos_ < n) {
    const char c = text_[pos_];
    if ((c >= 'A' && c <= 'Z') || is_digit(c) || c == '_' || (allow_hyphen && c == '-')) {
      ++pos_;
      continue;
    }
    if ((c >= 'a' && c <= 'z') || static_cast<unsigned char>(c) >= 0x80) break;
    return text_.substr(start, pos_ - start);
  }
  if (pos_ >= n) return text_.substr(start, pos_ - start);
  // From here on the name is built in a buffer, beginning with the part already accepted. For
  // IfcWall the first loop stops after I, and this one completes IFCWALL.
  std::string& out = scratch();
  out.assign(text_.data() + start, pos_ - start);
  while (pos_ < n) {
    const char c = text_[pos_];
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80) {
      if ((c >= 'a' && c <= 'z')) {
        out.push_back(static_cast<char>(c - 32));
      } else if ((c >= 'A' && c <= 'Z') || is_digit(c) || c == '_' || (allow_hyphen && c == '-')) {
        out.push_back(c);
      } else {
        break;
      }
      ++pos_;
      continue;
    }
    size_t length;
    if (!is_unicode_alphanumeric(decode_utf8(text_.data() + pos_, length))) break;
    // Non-ASCII letters and digits are copied unchanged; upper-casing applies to ASCII alone.
    out.append(text_.data() + pos_, length);
    pos_ += length;
  }
  return out;
}

void Lexer::lex_keyword(Token& token) {
  token.text = collect_name(true);
  token.kind = TokenKind::Keyword;
}

bool Lexer::lex_enumeration(Token& token) {
  ++pos_;
  // Hyphens are allowed in keywords such as ISO-10303-21 but end an enumeration name. An empty
  // name between two dots is accepted. Because a leading dot always leads here, .5 is not read as
  // a number.
  token.text = collect_name(false);
  if (pos_ < text_.size() && text_[pos_] == '.') {
    ++pos_;
    token.kind = TokenKind::Enumeration;
    return true;
  }
  return unexpected_character(pos_);
}

bool Lexer::lex_number(Token& token) {
  const size_t start = pos_;
  const size_t n = text_.size();
  size_t p = pos_;
  bool negative = false;
  if (text_[p] == '+' || text_[p] == '-') {
    negative = text_[p] == '-';
    ++p;
  }
  // Mantissa digits, accumulated while they fit for the fast real path.
  uint64_t mantissa = 0;
  int significant = 0;  // digits taken into the mantissa, leading zeros excluded
  int dropped = 0;      // integer digits beyond what the mantissa holds
  bool any_digit = false;
  const size_t int_start = p;
  while (p < n && is_digit(text_[p])) {
    const unsigned d = static_cast<unsigned>(text_[p] - '0');
    // Nineteen digits always fit in 64 bits. Leading zeros leave the mantissa at 0 and are not
    // counted, so 0.0001 uses up one digit of the allowance and not five.
    if (significant < 19) {
      mantissa = mantissa * 10 + d;
      if (mantissa != 0) ++significant;
    } else {
      ++dropped;
    }
    any_digit = true;
    ++p;
  }
  const size_t int_end = p;
  bool is_real = false;
  int fraction_digits = 0;
  bool fraction_exact = true;
  if (p < n && text_[p] == '.') {
    is_real = true;
    ++p;
    while (p < n && is_digit(text_[p])) {
      const unsigned d = static_cast<unsigned>(text_[p] - '0');
      if (significant < 19) {
        mantissa = mantissa * 10 + d;
        if (mantissa != 0) ++significant;
        ++fraction_digits;
      } else if (d != 0) {
        fraction_exact = false;
      }
      any_digit = true;
      ++p;
    }
  }
  int64_t exponent = 0;
  bool exponent_fits = true;
  if (p < n && (text_[p] == 'E' || text_[p] == 'e')) {
    is_real = true;
    ++p;
    bool exponent_negative = false;
    if (p < n && (text_[p] == '+' || text_[p] == '-')) {
      exponent_negative = text_[p] == '-';
      ++p;
    }
    const size_t exponent_start = p;
    while (p < n && is_digit(text_[p])) {
      // Stops growing after six digits so that the exponent cannot overflow; the flag then sends
      // the number to strtod.
      if (exponent < 100000) exponent = exponent * 10 + (text_[p] - '0');
      else exponent_fits = false;
      ++p;
    }
    pos_ = p;
    if (p == exponent_start) {
      return number_error(start, "missing exponent digits");
    }
    if (exponent_negative) exponent = -exponent;
  }
  pos_ = p;

  if (is_real) {
    // Catches a sign followed by a dot or an exponent without digits. A digit on one side of the
    // dot is enough, so 1. and -.5 are both accepted.
    if (!any_digit) return number_error(start, "invalid float");
    token.kind = TokenKind::Real;
    // Exact when the mantissa and the power of ten are both exact doubles:
    // one correctly rounded multiplication or division.
    const int64_t e10 = exponent + dropped - fraction_digits;
    if (exponent_fits && fraction_exact && mantissa < (1ull << 53) && e10 >= -22 && e10 <= 22) {
      double v = static_cast<double>(mantissa);
      v = e10 < 0 ? v / kPow10[-e10] : v * kPow10[e10];
      token.real = negative ? -v : v;
      return true;
    }
    // strtod needs a terminated string, which a view into the input is not.
    std::string buf(text_.substr(start, p - start));
    token.real = std::strtod(buf.c_str(), nullptr);
    return true;
  }

  // Integer: a bare sign or a value outside the signed 64-bit range fails.
  if (!any_digit) return number_error(start, "invalid integer");
  // The digits are read again because the mantissa above stops after 19. Up to that length no
  // overflow is possible, so the check runs for longer runs alone, which may still be valid with
  // leading zeros.
  uint64_t magnitude = 0;
  const bool long_digits = int_end - int_start > 19;
  for (size_t i = int_start; i < int_end; ++i) {
    const uint64_t d = static_cast<uint64_t>(text_[i] - '0');
    if (long_digits && magnitude > (UINT64_MAX - d) / 10) {
      return number_error(start, "invalid integer");
    }
    magnitude = magnitude * 10 + d;
  }
  // The negative range reaches one further: -9223372036854775808 has the magnitude 2^63. Negating
  // in unsigned arithmetic below avoids the signed overflow that this value would cause.
  const uint64_t limit = negative ? (1ull << 63) : (1ull << 63) - 1;
  if (magnitude > limit) {
    return number_error(start, "invalid integer");
  }
  token.kind = TokenKind::Integer;
  token.integer = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

bool Lexer::lex_string(Token& token) {
  const size_t start = pos_;
  const size_t n = text_.size();
  const auto string_error = [&](const char* reason) {
    // When called for a wrapped string, `start` is 0 within the joined copy, and error_base_ adds
    // the literal's place in the real input.
    return fail("invalid string literal at byte " + std::to_string(error_base_ + start) + ": " + reason);
  };
  size_t p = pos_ + 1;
  // Most literals hold no apostrophe pair, backslash or line break: hand out
  // a view of the input itself.
  size_t q = p;
  for (; q < n; ++q) {
    const char c = text_[q];
    if (c == '\'') {
      if (q + 1 < n && text_[q + 1] == '\'') break;
      token.kind = TokenKind::String;
      token.text = text_.substr(p, q - p);
      pos_ = q + 1;
      return true;
    }
    if (c == '\\' || c == '\n' || c == '\r') break;
  }
  // Writers may wrap lines anywhere, inside a string too, even inside an
  // escape; the line breaks are not part of it, and the literal is read
  // whole without them. The search goes on from where the one above stopped.
  for (; q < n; ++q) {
    const char c = text_[q];
    if (c == '\n' || c == '\r') return lex_wrapped_string(token, start);
    if (c != '\'') continue;
    if (q + 1 < n && text_[q + 1] == '\'') {
      // Steps over both halves of a doubled apostrophe so that the second is not taken for the
      // end. If the literal ends or the input runs out before a line break, the loop below decodes
      // it or reports the error.
      ++q;
      continue;
    }
    break;
  }

  std::string& out = scratch();
  while (true) {
    if (p >= n) {
      pos_ = p;
      return string_error("unterminated string");
    }
    const char c = text_[p];
    if (c == '\'') {
      if (p + 1 < n && text_[p + 1] == '\'') {
        out.push_back('\'');
        p += 2;
        continue;
      }
      pos_ = p + 1;
      token.kind = TokenKind::String;
      token.text = out;
      return true;
    }
    if (c != '\\') {
      out.push_back(c);
      ++p;
      continue;
    }
    // Escape directives, tried in this order at the backslash.
    if (starts_with(text_, p, "\\X2\\")) {
      p += 4;
      uint32_t pending_high = 0;  // an unpaired high surrogate waiting for its partner
      // Looks for the terminator before each group of four digits, so an empty run is accepted and
      // a missing terminator shows up as a failed read.
      while (!starts_with(text_, p, "\\X0\\")) {
        const int64_t unit = read_hex(text_, p, 4);
        if (unit < 0) {
          pos_ = p;
          return string_error("unterminated or malformed \\X2\\ escape");
        }
        p += 4;
        const auto u = static_cast<uint32_t>(unit);
        if (u >= 0xD800 && u <= 0xDBFF) {
          if (pending_high) append_utf8(out, 0xFFFD);
          pending_high = u;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
          // A surrogate pair becomes one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
          // 0x200 = 0x1F600. A half without its partner turns into U+FFFD, so the output stays
          // valid UTF-8.
          if (pending_high) {
            append_utf8(out, 0x10000 + ((pending_high - 0xD800) << 10) + (u - 0xDC00));
            pending_high = 0;
          } else {
            append_utf8(out, 0xFFFD);
          }
        } else {
          if (pending_high) append_utf8(out, 0xFFFD);
          pending_high = 0;
          append_utf8(out, u);
        }
      }
      if (pending_high) append_utf8(out, 0xFFFD);
      p += 4;
      continue;
    }
    if (starts_with(text_, p, "\\X4\\")) {
      p += 4;
      while (!starts_with(text_, p, "\\X0\\")) {
        const int64_t value = read_hex(text_, p, 8);
        if (value < 0) {
          pos_ = p;
          return string_error("unterminated or malformed \\X4\\ escape");
        }
        p += 8;
        // Surrogates and values above 0x10FFFF are not characters and are replaced, while the rest
        // of the string is kept.
        const bool scalar = value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
        append_utf8(out, scalar ? static_cast<uint32_t>(value) : 0xFFFD);
      }
      p += 4;
      continue;
    }
    if (starts_with(text_, p, "\\X\\")) {
      const int64_t value = read_hex(text_, p + 3, 2);
      if (value < 0) {
        pos_ = p;
        return string_error("malformed \\X\\ hex byte");
      }
      // The byte is taken directly as a code point, whatever alphabet is set: \X\E9 gives é.
      append_utf8(out, static_cast<uint32_t>(value));
      p += 5;
      continue;
    }
    if (starts_with(text_, p, "\\S\\")) {
      p += 3;
      if (p >= n) {
        pos_ = p;
        return string_error("truncated \\S\\ directive");
      }
      size_t length;
      const uint32_t ch = decode_utf8(text_.data() + p, length);
      p += length;
      // The directive stands for the character 128 places higher: i is 0x69, so \S\i means 0xE9,
      // which is é in the default alphabet. A non-ASCII character has no such counterpart and is
      // replaced.
      append_utf8(out, ch > 0x7F ? 0xFFFD : alphabet_code_point(alphabet_, ch + 128));
      continue;
    }
    if (starts_with(text_, p, "\\N\\")) {
      out.push_back('\n');
      p += 3;
      continue;
    }
    if (n - p >= 4 && text_[p + 1] == 'P' && text_[p + 3] == '\\') {
      // The letter is stored as its number, A as 1, to match the cases in alphabet_code_point. The
      // letter itself is not checked, since unknown ones fall back to the default there.
      alphabet_ = static_cast<uint8_t>(static_cast<uint8_t>(text_[p + 2]) - 64);
      p += 4;
      continue;
    }
    // A backslash that begins no known directive is ordinary text, so C:\dir keeps it.
    out.push_back('\\');
    ++p;
  }
}

bool Lexer::lex_wrapped_string(Token& token, size_t start) {
  const size_t n = text_.size();
  // The copy starts with the opening apostrophe and keeps pairs and escapes undecoded, so
  // lex_string can read it like any literal. As it has no line breaks, that call cannot come back
  // here.
  std::string joined = "'";
  size_t q = start + 1;
  for (; q < n; ++q) {
    const char c = text_[q];
    if (c == '\n' || c == '\r') continue;
    joined.push_back(c);
    if (c != '\'') continue;
    if (q + 1 < n && text_[q + 1] == '\'') {
      joined.push_back('\'');
      ++q;
      continue;
    }
    break;
  }
  if (q >= n) {
    pos_ = n;
    return fail("invalid string literal at byte " + std::to_string(start) + ": unterminated string");
  }
  const std::string_view whole = text_;
  // lex_string works on text_ and pos_, so the copy takes the place of the input for this call.
  // The input must be back before returning, as the copy dies with this function.
  text_ = joined;
  pos_ = 0;
  error_base_ = start;
  const bool ok = lex_string(token);
  text_ = whole;
  error_base_ = 0;
  if (!ok) {
    // The position reached within the copy means nothing in the real input, so pos_ goes back to
    // the opening apostrophe.
    pos_ = start;
    return false;
  }
  pos_ = q + 1;
  // A literal without escapes came back as a view of the joined copy.
  if (token.text.data() < joined.data() + joined.size() && token.text.data() >= joined.data()) {
    std::string& out = scratch();
    out.assign(token.text);
    token.text = out;
  }
  return true;
}

bool Lexer::lex_binary(Token& token) {
  const size_t start = pos_;
  const size_t n = text_.size();
  // A quote that is not followed by a hexadecimal digit starts nothing this
  // reader knows, as before binary values were read at all.
  const int unused_bits = start + 1 < n ? hex_value(text_[start + 1]) : -1;
  if (unused_bits < 0) return unexpected_character(start);
  const auto binary_error = [&](const char* reason) {
    return fail("invalid binary literal at byte " + std::to_string(start) + ": " + reason);
  };
  // The first digit tells how many bits of the value are padding. A hexadecimal digit has four
  // bits, so more than 3 makes no sense.
  if (unused_bits > 3) {
    pos_ = start + 1;
    return binary_error("more than 3 unused bits");
  }
  // Only the digits are kept (the unused-bit count first), as text: nothing
  // the engine draws looks inside a binary value.
  for (size_t p = start + 2; p < n; ++p) {
    const char c = text_[p];
    if (c == '"') {
      token.kind = TokenKind::Binary;
      // The slice leaves out both quotes and keeps the leading count: "1A" gives the text 1A.
      token.text = text_.substr(start + 1, p - start - 1);
      pos_ = p + 1;
      return true;
    }
    // A line break is refused here as well, unlike in strings.
    if (hex_value(c) < 0) {
      pos_ = p;
      return binary_error("not a hexadecimal digit");
    }
  }
  pos_ = n;
  return binary_error("unterminated binary");
}

}  // namespace quarnix::spf
