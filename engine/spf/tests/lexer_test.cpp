/*
 * Checks how raw text becomes single tokens, and which message comes back when it can't.
 * first_token() runs a new Lexer over a text, takes one token and flattens it to a string, so that
 * one table can hold good tokens and errors side by side. Later tests drive a Lexer by hand for
 * what one call can't show: an alphabet kept between literals, repeated calls at the end of the
 * input, and a run of tokens in order.
 */
#include "spf/lexer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace quarnix::spf {
namespace {

// The first token of `text`, described as "KIND:payload", or "error:message".
std::string first_token(std::string_view text) {
  // The Lexer keeps its string alphabet between literals, so a new one for each call stops one
  // case from changing the result of the next.
  Lexer lexer(text);
  Token t;
  if (!lexer.next(t)) return "error:" + lexer.error();
  switch (t.kind) {
    case TokenKind::Keyword: return "keyword:" + std::string(t.text);
    case TokenKind::String: return "string:" + std::string(t.text);
    case TokenKind::Enumeration: return "enum:" + std::string(t.text);
    case TokenKind::Integer: return "integer:" + std::to_string(t.integer);
    case TokenKind::Real: {
      char buf[64];
      // Seventeen significant digits tell any two different doubles apart, which is why 0.1 is
      // expected as 0.10000000000000001.
      std::snprintf(buf, sizeof buf, "%.17g", t.real);
      return std::string("real:") + buf;
    }
    case TokenKind::InstanceRef: return "ref:" + std::to_string(t.ref);
    case TokenKind::Binary: return "binary:" + std::string(t.text);
    case TokenKind::EndOfInput: return "end";
    // Punctuation is shown by the source character at the token's offset, so this also checks that
    // the offset is right.
    default: return "punct:" + std::string(text.substr(t.offset, 1));
  }
}

// Only the first token counts, so text after it may be anything: "#12A" gives ref:12 and "1.5abc"
// gives real:1.5. Out-of-range numbers differ by kind: an integer past 64 bits is an error, while
// the real 1e400 becomes infinity.
TEST(Lexer, TokensAndErrors) {
  // Number, string and binary errors give the byte where the token starts, but a bad character
  // inside an enumeration gives its own place: ".A B." fails at byte 2, the space. Offsets count
  // bytes, not characters.
  const struct {
    const char* input;
    // Some expected strings are split in two, as in "\xA9" "b", because a C++ hex escape takes
    // every hex digit that follows and would swallow the b.
    const char* expected;
  } cases[] = {
      // instance references
      {"#12", "ref:12"},
      {"#18446744073709551615", "ref:18446744073709551615"},
      {"#0", "error:invalid instance id format at byte 0"},
      {"#", "error:invalid instance id format at byte 0"},
      {"  #x", "error:invalid instance id format at byte 2"},
      {"#18446744073709551616", "error:invalid instance id format at byte 0"},
      {"#12A", "ref:12"},
      // integers
      {"5", "integer:5"},
      {"-0", "integer:0"},
      {"+7", "integer:7"},
      {"-9223372036854775808", "integer:-9223372036854775808"},
      {"9223372036854775808", "error:invalid number at byte 0: invalid integer"},
      {"-", "error:invalid number at byte 0: invalid integer"},
      // reals
      {"1.", "real:1"},
      {"-0.5", "real:-0.5"},
      {"2.5E-3", "real:0.0025000000000000001"},
      {"1.E5", "real:100000"},
      {"1e400", "real:inf"},
      {"0.1", "real:0.10000000000000001"},
      {"123456789012345678901234567890.", "real:1.2345678901234568e+29"},
      {"1.5abc", "real:1.5"},
      {"1.E", "error:invalid number at byte 0: missing exponent digits"},
      {"2e+", "error:invalid number at byte 0: missing exponent digits"},
      {"+.", "error:invalid number at byte 0: invalid float"},
      {"-.E5", "error:invalid number at byte 0: invalid float"},
      // strings and escapes
      {"'It''s'", "string:It's"},
      {"'a\\X2\\00E9\\X0\\b'", "string:a\xC3\xA9" "b"},
      {"'\\X4\\0001F600\\X0\\'", "string:\xF0\x9F\x98\x80"},
      {"'\\X2\\D800\\X0\\'", "string:\xEF\xBF\xBD"},
      {"'\\X2\\D83DDE00\\X0\\'", "string:\xF0\x9F\x98\x80"},
      {"'\\X4\\0000D800\\X0\\'", "string:\xEF\xBF\xBD"},
      {"'\\X\\E9'", "string:\xC3\xA9"},
      {"'\\PE\\\\S\\a'", "string:\xD1\x81"},
      {"'\\S\\a'", "string:\xC3\xA1"},
      {"'\\PG\\\\S\\$'", "string:\xE2\x82\xAC"},
      {"'\\S\\\xC3\xA9'", "string:\xEF\xBF\xBD"},
      {"'a\\\\b'", "string:a\\\\b"},
      {"'a\\qb'", "string:a\\qb"},
      {"'x\\N\\y'", "string:x\ny"},
      {"'\\X2\\00e9\\X0\\\\X\\e9'", "string:\xC3\xA9\xC3\xA9"},
      {"'abc", "error:invalid string literal at byte 0: unterminated string"},
      // Writers wrap long strings; the line breaks are not part of them.
      {" 'a\nb'", "string:ab"},
      {"'16:23:2\r\n1'", "string:16:23:21"},
      {"'\r'", "string:"},
      {"'a\n", "error:invalid string literal at byte 0: unterminated string"},
      // ...wherever the wrap falls: inside an escape, after a quote pair.
      {"'a\\X2\\00\r\nE9\\X\n0\\b'", "string:a\xC3\xA9" "b"},
      {"'\\\nX\\E9''\n'", "string:\xC3\xA9'"},
      {"  'x\n\\X2\\00E\\X0\\'", "error:invalid string literal at byte 2: unterminated or malformed \\X2\\ escape"},
      {"'\\X2\\00E\\X0\\'", "error:invalid string literal at byte 0: unterminated or malformed \\X2\\ escape"},
      {"'\\X4\\0001F60\\X0\\'", "error:invalid string literal at byte 0: unterminated or malformed \\X4\\ escape"},
      {"'\\X\\G1'", "error:invalid string literal at byte 0: malformed \\X\\ hex byte"},
      {"'\\S\\", "error:invalid string literal at byte 0: truncated \\S\\ directive"},
      // binary values: the unused-bit count, then any number of hex digits
      {"\"0\"", "binary:0"},
      {"\"30FA9c\",", "binary:30FA9c"},
      {"\"10\"\"", "binary:10"},
      {" \"4F\"", "error:invalid binary literal at byte 1: more than 3 unused bits"},
      {"\"0FG\"", "error:invalid binary literal at byte 0: not a hexadecimal digit"},
      {"\"0 1\"", "error:invalid binary literal at byte 0: not a hexadecimal digit"},
      {"\"0AB", "error:invalid binary literal at byte 0: unterminated binary"},
      {"\"\"", "error:unexpected character '\"' at byte 0"},
      {"\"x\"", "error:unexpected character '\"' at byte 0"},
      // enumerations and keywords
      {".t.", "enum:T"},
      {"..", "enum:"},
      {".5 ", "error:unexpected character ' ' at byte 2"},
      {".A B.", "error:unexpected character ' ' at byte 2"},
      {"ifcwall", "keyword:IFCWALL"},
      {"ISO-10303-21", "keyword:ISO-10303-21"},
      {"_x\xC3\xA9y", "keyword:_X\xC3\xA9Y"},
      // separators and comments
      {"/* never closed", "end"},
      {"-- note\n#3", "ref:3"},
      {"/* a */ -- b", "end"},
      {"\xC2\xA0\xE3\x80\x80#4", "ref:4"},
      {"/", "error:unexpected character '/' at byte 0"},
      {"\xEF\xBB\xBF#1", "ref:1"},
      {" \xEF\xBB\xBF#1", "error:unexpected character '\xEF\xBB\xBF' at byte 1"},
      {"\"", "error:unexpected character '\"' at byte 0"},
      {"!x", "error:unexpected character '!' at byte 0"},
      {"\xC3\xA9", "error:unexpected character '\xC3\xA9' at byte 0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(first_token(c.input), c.expected) << "input: " << c.input;
  }
}

// Text that ends inside an enumeration is reported as a NUL character one past the last byte. This
// can't go in the table above, whose const char* fields would end at that NUL.
TEST(Lexer, NulCharacterAtEndOfEnumeration) {
  // The explicit length keeps the embedded NUL: 28 characters before it, the NUL itself and 11
  // after it make 40.
  EXPECT_EQ(first_token(".T"), std::string("error:unexpected character '\0' at byte 2", 40));
}

TEST(Lexer, AlphabetPersistsAcrossLiterals) {
  // Both literals must go through the same Lexer. The first has no text of its own and only
  // switches the alphabet; with a new Lexer the second would give U+00E1, as the table shows.
  Lexer lexer("'\\PE\\' '\\S\\a'");
  Token t;
  ASSERT_TRUE(lexer.next(t));
  EXPECT_EQ(t.text, "");
  ASSERT_TRUE(lexer.next(t));
  EXPECT_EQ(t.text, "\xD1\x81");
}

// Reaching the end is a success, not an error, and further calls must neither fail nor return
// another kind.
TEST(Lexer, EndOfInputRepeats) {
  Lexer lexer("  ");
  Token t;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(lexer.next(t));
    EXPECT_EQ(t.kind, TokenKind::EndOfInput);
  }
}

TEST(Lexer, PunctuationSequence) {
  Lexer lexer("#1=IFCX((1,$),*);");
  // The loop also stops on a lexer error, which leaves the list short, so the comparison below
  // fails in that case too.
  std::vector<TokenKind> kinds;
  Token t;
  while (lexer.next(t) && t.kind != TokenKind::EndOfInput) kinds.push_back(t.kind);
  const std::vector<TokenKind> expected = {
      TokenKind::InstanceRef, TokenKind::Equals, TokenKind::Keyword, TokenKind::OpenParen,
      TokenKind::OpenParen, TokenKind::Integer, TokenKind::Comma, TokenKind::Dollar,
      TokenKind::CloseParen, TokenKind::Comma, TokenKind::Asterisk, TokenKind::CloseParen,
      TokenKind::Semicolon};
  EXPECT_EQ(kinds, expected);
}

}  // namespace
}  // namespace quarnix::spf
