// Tokeniser for ISO 10303-21 clear text. Works on text already checked to be
// valid UTF-8, decodes string literals completely (every escape directive)
// and upper-cases keywords and enumeration names, so the rest of the engine
// compares names exactly and only ever sees finished Unicode text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quarnix::spf {

// In the order the parser matches on them.
enum class TokenKind : uint8_t {
  Keyword,
  OpenParen,
  CloseParen,
  Comma,
  Semicolon,
  Equals,
  Asterisk,
  Dollar,
  String,
  Enumeration,
  Integer,
  Real,
  InstanceRef,
  Binary,
  EndOfInput,
};

struct Token {
  TokenKind kind = TokenKind::EndOfInput;
  size_t offset = 0;      // byte offset of the token's first character
  std::string_view text;  // Keyword, String, Enumeration, Binary: valid until the token after next
  union {
    int64_t integer;
    double real;
    uint64_t ref;
  };
  Token() : integer(0) {}
};

class Lexer {
 public:
  // A UTF-8 byte order mark at the very start (some editors add one when
  // they save) is skipped; byte offsets still count from the input's start.
  explicit Lexer(std::string_view text) : text_(text), pos_(text.starts_with("\xEF\xBB\xBF") ? 3 : 0) {}

  // Reads the next token into `token`. On a lexical error returns false and
  // error() holds the message. At the end of the text it keeps returning the
  // end-of-input token.
  bool next(Token& token);

  const std::string& error() const { return error_; }
  size_t position() const { return pos_; }
  // Moves to `pos`, which must be a token boundary (for readers that scan
  // the common forms themselves and hand the rest to the lexer).
  void seek(size_t pos) { pos_ = pos; }
  // Skips separators and comments from `pos`; returns where the next token starts.
  size_t skip_from(size_t pos) {
    pos_ = pos;
    skip_separators();
    return pos_;
  }

 private:
  void skip_separators();
  bool lex_string(Token& token);
  // A string literal with line breaks in it, read without them.
  bool lex_wrapped_string(Token& token, size_t start);
  bool lex_binary(Token& token);
  bool lex_number(Token& token);
  bool lex_instance_ref(Token& token);
  bool lex_enumeration(Token& token);
  void lex_keyword(Token& token);
  // Collects alphanumeric characters (and `_`, and `-` when allowed) from
  // pos_, ASCII letters upper-cased.
  std::string_view collect_name(bool allow_hyphen);
  // Failure paths stay out of line so the hot paths keep a light frame.
  [[gnu::noinline, gnu::cold]] bool fail(std::string message);
  [[gnu::noinline, gnu::cold]] bool unexpected_character(size_t at);
  [[gnu::noinline, gnu::cold]] bool number_error(size_t start, const char* reason);
  std::string& scratch();

  std::string_view text_;
  size_t pos_ = 0;
  size_t error_base_ = 0;  // where a literal read from a joined copy starts in the input
  uint8_t alphabet_ = 1;  // letter of the last \P?\ directive minus 64; A at first
  std::string scratch_[2];
  unsigned scratch_turn_ = 0;
  std::string error_;
};

}  // namespace quarnix::spf
