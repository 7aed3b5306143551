#include "spf/parser.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "spf/lexer.h"
#include "spf/model_builder.h"
#include "spf/utf8.h"

namespace quarnix::spf {

// ---------------------------------------------------------------------------
// ModelBuilder

uint32_t ModelBuilder::intern(std::string_view name) {
  auto& names = m_.names_;
  auto& slots = m_.name_slots_;
  if (slots.empty()) slots.assign(64, 0);
  if (const uint32_t found = find_name(names, slots, name)) return found - 1;
  if ((names.size() + 1) * 2 > slots.size()) {
    std::vector<uint32_t> bigger(slots.size() * 2, 0);
    const size_t mask = bigger.size() - 1;
    for (uint32_t n = 0; n < names.size(); ++n) {
      size_t i = hash_name(names[n]) & mask;
      while (bigger[i]) i = (i + 1) & mask;
      bigger[i] = n + 1;
    }
    slots.swap(bigger);
  }
  names.emplace_back(name);
  const size_t mask = slots.size() - 1;
  size_t i = hash_name(name) & mask;
  while (slots[i]) i = (i + 1) & mask;
  slots[i] = static_cast<uint32_t>(names.size());
  return static_cast<uint32_t>(names.size() - 1);
}

uint32_t ModelBuilder::add_shared_text(std::string_view text) {
  if ((shared_count_ + 1) * 2 > shared_.size()) {
    std::vector<Shared> bigger(shared_.empty() ? 64 : shared_.size() * 2);
    const size_t mask = bigger.size() - 1;
    for (const Shared& e : shared_) {
      if (e.length == UINT32_MAX) continue;
      size_t i = hash_name(std::string_view(m_.text_.data() + e.offset, e.length)) & mask;
      while (bigger[i].length != UINT32_MAX) i = (i + 1) & mask;
      bigger[i] = e;
    }
    shared_.swap(bigger);
  }
  const size_t mask = shared_.size() - 1;
  size_t i = hash_name(text) & mask;
  for (;; i = (i + 1) & mask) {
    const Shared& e = shared_[i];
    if (e.length == UINT32_MAX) break;
    if (std::string_view(m_.text_.data() + e.offset, e.length) == text) return e.offset;
  }
  const uint32_t offset = add_text(text);
  shared_[i] = Shared{offset, static_cast<uint32_t>(text.size())};
  ++shared_count_;
  return offset;
}

void ModelBuilder::grow_hash() {
  StoreArray<uint64_t> ids;
  StoreArray<uint32_t> index;
  ids.resize(m_.slot_ids_.empty() ? 1024 : m_.slot_ids_.size() * 2, 0);
  index.resize(ids.size(), 0);
  const size_t mask = ids.size() - 1;
  for (size_t s = 0; s < m_.slot_ids_.size(); ++s) {
    if (m_.slot_ids_[s] == 0) continue;
    size_t i = hash_id(m_.slot_ids_[s]) & mask;
    while (ids[i]) i = (i + 1) & mask;
    ids[i] = m_.slot_ids_[s];
    index[i] = m_.slot_index_[s];
  }
  m_.slot_ids_.swap(ids);
  m_.slot_index_.swap(index);
}

void ModelBuilder::insert_hashed(uint64_t id, uint32_t index) {
  if ((hashed_count_ + 1) * 2 > m_.slot_ids_.size()) grow_hash();
  const size_t mask = m_.slot_ids_.size() - 1;
  size_t i = hash_id(id) & mask;
  while (m_.slot_ids_[i]) i = (i + 1) & mask;
  m_.slot_ids_[i] = id;
  m_.slot_index_[i] = index;
  ++hashed_count_;
}

void ModelBuilder::leave_dense() {
  hashed_ = true;
  for (uint64_t id = 0; id < m_.dense_.size(); ++id) {
    if (m_.dense_[id]) insert_hashed(id, m_.dense_[id] - 1);
  }
  StoreArray<uint32_t>().swap(m_.dense_);
}

bool ModelBuilder::add_entity_slow(uint64_t id, uint32_t type, uint32_t first, uint32_t count) {
  const auto index = static_cast<uint32_t>(m_.entities_.size());
  if (!hashed_) {
    // Ids are usually close to 1..N: index them directly while the table
    // stays at most a few times larger than the number of instances.
    if (id >= m_.dense_.size()) {
      const uint64_t wanted = id + id / 2 + 1024;
      if (id > 8 * (uint64_t{index} + 1024)) {
        leave_dense();
      } else {
        m_.dense_.resize(wanted, 0);
      }
    }
  }
  if (!hashed_) {
    if (m_.dense_[id]) return false;
    m_.dense_[id] = index + 1;
  } else {
    if (m_.entity(id)) return false;
    insert_hashed(id, index);
  }
  m_.entities_.push_back(Entity{InstanceId(id), type, first, count});
  return true;
}

void ModelBuilder::finish() {
  m_.entities_.shrink_to_fit();
  m_.text_.shrink_to_fit();
  if (!hashed_) {
    uint64_t max_id = 0;
    for (const Entity& e : m_.entities_) max_id = e.id > max_id ? e.id : max_id;
    m_.dense_.resize(m_.entities_.empty() ? 0 : max_id + 1, 0);
    m_.dense_.shrink_to_fit();
  }
  m_.values_.trim();
  // Group entity indices by type, file order within each group: count, then
  // place each index at its group's next free position.
  m_.type_slot_.assign(m_.names_.size(), 0);
  std::vector<uint32_t> next;
  for (const Entity& e : m_.entities_) {
    uint32_t& slot = m_.type_slot_[e.type];
    if (slot == 0) {
      next.push_back(0);
      slot = static_cast<uint32_t>(next.size());
    }
    ++next[slot - 1];
  }
  m_.type_start_.assign(next.size() + 1, 0);
  uint32_t total = 0;
  for (size_t g = 0; g < next.size(); ++g) {
    m_.type_start_[g] = total;
    total += next[g];
    next[g] = m_.type_start_[g];
  }
  m_.type_start_[next.size()] = total;
  m_.by_type_.reserve(total);
  uint32_t* out = m_.by_type_.data();
  const Entity* entities = m_.entities_.data();
  for (uint32_t i = 0; i < total; ++i) out[next[m_.type_slot_[entities[i].type] - 1]++] = i;
  m_.by_type_.set_size(total);
}

// ---------------------------------------------------------------------------
// Parser

namespace {

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                             1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                             1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Character classes for names read straight from the bytes.
enum : uint8_t { kNameChar = 1, kHyphen = 2, kNeedsLexer = 4 };
constexpr auto kNameClass = [] {
  struct Table {
    uint8_t c[256] = {};
  } t;
  for (int c = 'A'; c <= 'Z'; ++c) t.c[c] = kNameChar;
  for (int c = '0'; c <= '9'; ++c) t.c[c] = kNameChar;
  t.c[static_cast<int>('_')] = kNameChar;
  t.c[static_cast<int>('-')] = kHyphen;
  for (int c = 'a'; c <= 'z'; ++c) t.c[c] = kNeedsLexer;
  for (int c = 0x80; c < 0x100; ++c) t.c[c] = kNeedsLexer;
  return t;
}();

// Character classes for the gaps between tokens: blanks are skipped here;
// the others may start a comment or need the lexer's own skipping.
enum : uint8_t { kToken = 0, kBlank = 1, kMaybeComment = 2 };
constexpr auto kSkipClass = [] {
  struct Table {
    uint8_t c[256] = {};
  } t;
  t.c[static_cast<int>(' ')] = t.c[static_cast<int>('\n')] = kBlank;
  t.c[static_cast<int>('\r')] = t.c[static_cast<int>('\t')] = kBlank;
  t.c[static_cast<int>('\v')] = t.c[static_cast<int>('\f')] = kMaybeComment;
  t.c[static_cast<int>('/')] = t.c[static_cast<int>('-')] = kMaybeComment;
  for (int c = 0x80; c < 0x100; ++c) t.c[c] = kMaybeComment;
  return t;
}();

class Parser {
 public:
  // `fast`: read the data section through the direct path below; any failure
  // then only reports false, and parse() reads the file again the careful
  // way, which finds the exact message.
  Parser(std::string_view text, SpfModel& model, bool fast, bool ends_early = false)
      : lexer_(text), builder_(model), s_(text.data()), n_(text.size()), fast_(fast), ends_early_(ends_early) {}

  // The message of the first failure, with lexical errors anywhere in the
  // text winning over grammar errors.
  bool run() {
    if (parse_file()) return true;
    ran_out_ = lexer_.position() >= n_;
    if (fast_) return false;
    if (!lexical_) {
      Token t;
      while (true) {
        if (!lexer_.next(t)) {
          error_ = lexer_.error();
          break;
        }
        if (t.kind == TokenKind::EndOfInput) break;
      }
    }
    return false;
  }
  std::string take_error() { return std::move(error_); }
  // After a failure: whether the reading stopped at the end of the input,
  // and where the text could be cut to end after its last whole instance
  // (beyond the text when the failure was not in the data section).
  bool ran_out() const { return ran_out_; }
  size_t cut_point() const { return cut_point_; }
  void finish() { builder_.finish(); }

 private:
  // ---- token access -------------------------------------------------------
  bool peek(const Token*& out) {
    if (!has_peek_) {
      if (!lexer_.next(peeked_)) return lexical_failure();
      has_peek_ = true;
    }
    out = &peeked_;
    return true;
  }
  bool consume(Token& out) {
    if (has_peek_) {
      out = peeked_;
      has_peek_ = false;
    } else if (!lexer_.next(out)) {
      return lexical_failure();
    }
    if (out.kind != TokenKind::EndOfInput) ++index_;
    return true;
  }
  bool lexical_failure() {
    lexical_ = true;
    error_ = lexer_.error();
    return false;
  }
  bool grammar(std::string message) {
    error_ = std::move(message) + " at token index " + std::to_string(index_);
    return false;
  }
  bool expected(std::string_view what) { return grammar("expected '" + std::string(what) + "'"); }

  bool expect_keyword(std::string_view keyword) {
    Token t;
    if (!consume(t)) return false;
    if (t.kind != TokenKind::Keyword || t.text != keyword) {
      return grammar("expected keyword '" + std::string(keyword) + "'");
    }
    return true;
  }
  bool expect(TokenKind kind) {
    Token t;
    if (!consume(t)) return false;
    if (t.kind != kind) return expected("specific token");
    return true;
  }
  bool peek_is(TokenKind kind, bool& result) {
    const Token* t;
    if (!peek(t)) return false;
    result = t->kind == kind;
    return true;
  }

  // ---- file structure -----------------------------------------------------
  bool parse_file() {
    if (!expect_keyword("ISO-10303-21") || !expect(TokenKind::Semicolon) ||
        !expect_keyword("HEADER") || !expect(TokenKind::Semicolon)) {
      return false;
    }
    while (true) {
      const Token* t;
      if (!peek(t)) return false;
      if (t->kind == TokenKind::EndOfInput) break;
      if (t->kind == TokenKind::Keyword && t->text == "ENDSEC") break;
      if (t->kind != TokenKind::Keyword ||
          (t->text != "FILE_DESCRIPTION" && t->text != "FILE_NAME" && t->text != "FILE_SCHEMA")) {
        return expected("header keyword");
      }
      Token keyword;
      consume(keyword);
      if (!parse_header_entity(keyword.text)) return false;
    }
    if (!expect_keyword("ENDSEC") || !expect(TokenKind::Semicolon) || !expect_keyword("DATA") ||
        !expect(TokenKind::Semicolon)) {
      return false;
    }
    if (fast_ && !fast_instances()) return false;
    while (true) {
      const Token* t;
      if (!peek(t)) return false;
      // Only a text running out at the start of an instance, inside one or
      // before ENDSEC reads as cut short.
      const bool boundary = t->kind == TokenKind::InstanceRef || t->kind == TokenKind::EndOfInput ||
                            (t->kind == TokenKind::Keyword && t->text == "ENDSEC");
      cut_point_ = boundary ? t->offset : SIZE_MAX;
      if (t->kind == TokenKind::EndOfInput) break;
      if (t->kind == TokenKind::Keyword && t->text == "ENDSEC") break;
      if (!parse_instance()) return false;
    }
    if (ends_early_ && at_end()) return true;
    if (!expect_keyword("ENDSEC") || !expect(TokenKind::Semicolon)) return false;
    if (ends_early_ && at_end()) return true;
    if (!expect_keyword("END-ISO-10303-21") || !expect(TokenKind::Semicolon)) return false;
    cut_point_ = SIZE_MAX;
    // Whatever follows is ignored, as long as it lexes.
    Token t;
    do {
      if (!consume(t)) return false;
    } while (t.kind != TokenKind::EndOfInput);
    return true;
  }

  bool at_end() {
    const Token* t;
    return peek(t) && t->kind == TokenKind::EndOfInput;
  }

  bool parse_header_entity(std::string_view keyword) {
    SpfHeader& h = builder_.header();
    const char which = keyword[5];  // FILE_[D]ESCRIPTION, FILE_[N]AME, FILE_[S]CHEMA
    if (!expect(TokenKind::OpenParen)) return false;
    if (which == 'D') {
      std::vector<std::string> description;
      std::optional<std::string> level;
      if (!string_list(description) || !expect(TokenKind::Comma) || !string_or_null(level)) return false;
      h.description = std::move(description);
      h.implementation_level = std::move(level);
    } else if (which == 'N') {
      std::optional<std::string> name, time_stamp, preprocessor, originating, authorization;
      std::vector<std::string> author, organization;
      if (!string_or_null(name) || !expect(TokenKind::Comma) || !string_or_null(time_stamp) ||
          !expect(TokenKind::Comma) || !string_list(author) || !expect(TokenKind::Comma) ||
          !string_list(organization) || !expect(TokenKind::Comma) || !string_or_null(preprocessor) ||
          !expect(TokenKind::Comma) || !string_or_null(originating) || !expect(TokenKind::Comma) ||
          !string_or_null(authorization)) {
        return false;
      }
      h.name = std::move(name);
      h.time_stamp = std::move(time_stamp);
      h.author = std::move(author);
      h.organization = std::move(organization);
      h.preprocessor_version = std::move(preprocessor);
      h.originating_system = std::move(originating);
      h.authorization = std::move(authorization);
    } else {
      std::vector<std::string> schemas;
      if (!string_list(schemas)) return false;
      h.schema_identifiers = std::move(schemas);
    }
    return expect(TokenKind::CloseParen) && expect(TokenKind::Semicolon);
  }

  bool string_or_null(std::optional<std::string>& out) {
    const Token* t;
    if (!peek(t)) return false;
    if (t->kind == TokenKind::Dollar) {
      Token skip;
      consume(skip);
      out.reset();
      return true;
    }
    if (t->kind == TokenKind::String) {
      Token s;
      consume(s);
      out = std::string(s.text);
      return true;
    }
    return expected("string or $");
  }

  // `(` then strings; commas between them optional, a trailing comma allowed.
  // Writers put `$` for a list they leave unset and for an unset item in one:
  // both read as nothing there.
  bool string_list(std::vector<std::string>& out) {
    bool unset;
    if (!peek_is(TokenKind::Dollar, unset)) return false;
    if (unset) {
      Token skip;
      return consume(skip);
    }
    if (!expect(TokenKind::OpenParen)) return false;
    while (true) {
      bool close;
      if (!peek_is(TokenKind::CloseParen, close)) return false;
      Token t;
      if (!consume(t)) return false;
      if (close) return true;
      if (t.kind != TokenKind::String && t.kind != TokenKind::Dollar) return expected("string");
      if (t.kind == TokenKind::String) out.emplace_back(t.text);
      bool comma;
      if (!peek_is(TokenKind::Comma, comma)) return false;
      if (comma) consume(t);
    }
  }

  // ---- instances and values -----------------------------------------------
  bool parse_instance() {
    Token t;
    if (!consume(t)) return false;
    if (t.kind != TokenKind::InstanceRef) return expected("#id");
    const uint64_t id = t.ref;
    if (!expect(TokenKind::Equals)) return false;
    if (!consume(t)) return false;
    if (t.kind != TokenKind::Keyword) return expected("ENTITY");
    const uint32_t type = builder_.intern(t.text);
    if (!expect(TokenKind::OpenParen)) return false;
    uint32_t first = 0, count = 0;
    if (!parse_list(0, first, count) || !expect(TokenKind::CloseParen) ||
        !expect(TokenKind::Semicolon)) {
      return false;
    }
    if (!builder_.add_entity(id, type, first, count)) {
      return grammar("duplicate instance id #" + std::to_string(id));
    }
    return true;
  }

  // Members after a consumed `(`; the closing `)` is left for the caller.
  bool parse_list(int depth, uint32_t& first, uint32_t& count) {
    const size_t start = stack_.size();
    const Token* t;
    if (!peek(t)) return false;
    if (t->kind != TokenKind::CloseParen && t->kind != TokenKind::EndOfInput) {
      while (true) {
        if (!parse_value(depth)) return false;
        bool comma;
        if (!peek_is(TokenKind::Comma, comma)) return false;
        if (!comma) break;
        Token skip;
        consume(skip);
      }
    }
    count = static_cast<uint32_t>(stack_.size() - start);
    first = builder_.add_values(stack_.data() + start, count);
    stack_.resize(start);
    return true;
  }

  bool parse_value(int depth) {
    if (depth >= kMaxValueDepth) {
      return grammar("value nesting deeper than " + std::to_string(kMaxValueDepth));
    }
    Token t;
    if (!consume(t)) return false;
    Value v;
    switch (t.kind) {
      case TokenKind::Dollar: v.kind = ValueKind::Null; break;
      case TokenKind::Asterisk: v.kind = ValueKind::Derived; break;
      case TokenKind::String:
      case TokenKind::Binary:
      case TokenKind::Enumeration:
        // A binary value is kept as the text of its digits: the model has
        // no reader for its bits, and the rest of the file must still open.
        v.kind = t.kind == TokenKind::Enumeration ? ValueKind::Enum : ValueKind::String;
        v.span.first = builder_.add_text(t.text);
        v.span.count = static_cast<uint32_t>(t.text.size());
        break;
      case TokenKind::Integer: v.kind = ValueKind::Integer; v.integer = t.integer; break;
      case TokenKind::Real: v.kind = ValueKind::Real; v.real = t.real; break;
      case TokenKind::InstanceRef: v.kind = ValueKind::Ref; v.ref = t.ref; break;
      case TokenKind::OpenParen:
        v.kind = ValueKind::List;
        if (!parse_list(depth + 1, v.span.first, v.span.count) || !expect(TokenKind::CloseParen)) {
          return false;
        }
        break;
      case TokenKind::Keyword:
        v.kind = ValueKind::Typed;
        v.name = builder_.intern(t.text);
        if (!expect(TokenKind::OpenParen) || !parse_list(depth + 1, v.span.first, v.span.count) ||
            !expect(TokenKind::CloseParen)) {
          return false;
        }
        break;
      default:
        return expected("value");
    }
    stack_.push_back(v);
    return true;
  }

  // ---- the direct path for the data section -------------------------------
  // Instances are read straight from the bytes while their tokens take the
  // common forms: no token records, numbers converted in place, plain
  // strings and names taken as views of the input. Any rarer token (escaped
  // or doubled quotes in a string, lower-case or non-ASCII names, long or
  // unusual numbers, binaries, comments) goes through the lexer, whose state
  // (the string alphabet) is the same one the header used. Each token ends
  // exactly where the lexer would end it, so the grammar seen here is the
  // careful path's grammar.

  // Every scan below stops at `lim_`, the file's last ';': a run of digits,
  // name characters or blanks cannot pass it, so those loops need no bounds
  // check of their own. An instance always ends before the last ';' (which
  // ends END-ISO-10303-21), so nothing valid is cut off; whatever reaches
  // lim_ leaves the direct path.

  // Position of the next token at or after p.
  // p never passes lim_ here: every token the direct path takes ends at or
  // before it (lex_at gives up on one that ends beyond). What follows may
  // be past lim_ (a comment the lexer skipped), which callers check.
  size_t skip(size_t p) {
    uint8_t c;
    while ((c = kSkipClass.c[static_cast<unsigned char>(s_[p])]) == kBlank) ++p;
    if (c == kMaybeComment) return skip_special(p);
    return p;
  }
  bool at_token(size_t p) const { return kSkipClass.c[static_cast<unsigned char>(s_[p])] == kToken; }

  // A comment, a vertical tab or form feed, a non-ASCII byte or a '-'/'/'
  // that may open a comment at p.
  [[gnu::noinline]] size_t skip_special(size_t p) {
    const char c = s_[p];
    if ((c == '-' && s_[p + 1] != '-') || (c == '/' && s_[p + 1] != '*')) return p;
    return lexer_.skip_from(p);
  }

  bool lex_at(size_t& p, Token& t) {
    lexer_.seek(p);
    if (!lexer_.next(t)) return false;
    p = lexer_.position();
    return p <= lim_;
  }

  // `#digits` at p.
  bool id_at(size_t& p, uint64_t& id) {
    const size_t first = p + 1;
    if (first + 8 <= n_) {
      // Up to seven digits at once: most ids are shorter.
      const uint64_t w = load8(s_ + first);
      const uint64_t other = ((w & 0xF0F0F0F0F0F0F0F0ull) ^ 0x3030303030303030ull) |
                             (((w + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull) ^ 0x3030303030303030ull);
      if (other) {
        const unsigned digits = static_cast<unsigned>(__builtin_ctzll(other)) >> 3;
        if (digits == 0) return false;
        uint64_t v = (w << (8 * (8 - digits))) & 0x0F0F0F0F0F0F0F0Full;
        v = (v * 2561) >> 8;
        v = ((v & 0x00FF00FF00FF00FFull) * 6553601) >> 16;
        v = ((v & 0x0000FFFF0000FFFFull) * 42949672960001ull) >> 32;
        if (v == 0) return false;
        id = v;
        p = first + digits;
        return true;
      }
    }
    size_t q = first;
    uint64_t v = 0;
    while (is_digit(s_[q])) {
      v = v * 10 + static_cast<uint64_t>(s_[q] - '0');
      ++q;
    }
    if (q - first > 19) {
      Token t;
      if (!lex_at(p, t)) return false;
      id = t.ref;
      return true;
    }
    if (q == first || v == 0) return false;
    id = v;
    p = q;
    return true;
  }

  static uint64_t load8(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
  }

  // A keyword at p, interned. Names recur (one per instance), so a small
  // cache keyed by length and first and last eight bytes answers most of
  // them without hashing.
  bool keyword_at(size_t& p, uint32_t& name) {
    const char c0 = s_[p];
    if (!(c0 == '_' || ((c0 | 0x20) >= 'a' && (c0 | 0x20) <= 'z'))) return false;
    // A name of eight or more characters seen before: its first eight bytes
    // find it, the rest is compared, and the byte after it must end it.
    if (p + 8 <= n_) {
      const uint64_t head = load8(s_ + p);
      const LongName& hit = long_names_[(head * 0x9E3779B97F4A7C15ull) >> 58];
      if (hit.head == head && hit.length && p + hit.length <= lim_ &&
          load8(s_ + p + hit.length - 8) == hit.tail &&
          (hit.length <= 16 || (load8(s_ + p + 8) == hit.mid &&
                                (hit.length <= 24 || std::memcmp(hit.text, s_ + p, hit.length) == 0))) &&
          !(kNameClass.c[static_cast<unsigned char>(s_[p + hit.length])] &
            (kNameChar | kHyphen | kNeedsLexer))) {
        name = hit.name;
        p += hit.length;
        return true;
      }
    }
    size_t q = p;
    uint8_t cls;
    while ((cls = kNameClass.c[static_cast<unsigned char>(s_[q])]) & (kNameChar | kHyphen)) ++q;
    if (cls & kNeedsLexer) {
      Token t;
      if (!lex_at(p, t)) return false;
      name = builder_.intern(t.text);
      return true;
    }
    const size_t length = q - p;
    if (p + 8 > n_) {
      name = builder_.intern(std::string_view(s_ + p, length));
      p = q;
      return true;
    }
    uint64_t head = load8(s_ + p);
    if (length < 8) head &= (uint64_t{1} << (8 * length)) - 1;
    const uint64_t tail = length < 8 ? head : load8(s_ + q - 8);
    NameCache& slot = name_cache_[((head ^ tail) * 0x9E3779B97F4A7C15ull + length) >> 56];
    if (slot.length == length && slot.head == head && slot.tail == tail &&
        (length <= 16 || std::memcmp(slot.text, s_ + p, length) == 0)) {
      name = slot.name;
    } else {
      name = builder_.intern(std::string_view(s_ + p, length));
      slot = NameCache{head, tail, s_ + p, length, name};
    }
    if (length >= 8) {
      long_names_[(head * 0x9E3779B97F4A7C15ull) >> 58] =
          LongName{head, length > 16 ? load8(s_ + p + 8) : 0, tail, s_ + p, length, name};
    }
    p = q;
    return true;
  }

  // An integer or real at p (a sign or a digit).
  bool number_at(size_t& p, Value& v) {
    size_t q = p;
    bool negative = false;
    if (s_[q] == '+' || s_[q] == '-') {
      negative = s_[q] == '-';
      ++q;
    }
    uint64_t mantissa = 0;
    const size_t int_start = q;
    while (is_digit(s_[q])) mantissa = mantissa * 10 + static_cast<uint64_t>(s_[q++] - '0');
    const size_t int_digits = q - int_start;
    if (s_[q] == '.') {
      ++q;
      const size_t fraction_start = q;
      while (is_digit(s_[q])) mantissa = mantissa * 10 + static_cast<uint64_t>(s_[q++] - '0');
      const size_t fraction_digits = q - fraction_start;
      const size_t digits = int_digits + fraction_digits;
      int exponent = 0;
      bool plain = digits > 0 && digits <= 19;
      if (plain && (s_[q] | 0x20) == 'e') {
        ++q;
        bool exponent_negative = false;
        if (s_[q] == '+' || s_[q] == '-') exponent_negative = s_[q++] == '-';
        const size_t exponent_start = q;
        while (is_digit(s_[q]) && q - exponent_start < 4) exponent = exponent * 10 + (s_[q++] - '0');
        if (q == exponent_start || is_digit(s_[q])) plain = false;
        if (exponent_negative) exponent = -exponent;
      }
      // Exact when the digits and the power of ten are both exact doubles:
      // one correctly rounded multiplication or division, as the lexer does.
      const int e10 = exponent - static_cast<int>(fraction_digits);
      if (!plain || mantissa >= (1ull << 53) || e10 < -22 || e10 > 22) return slow_number(p, v);
      double d = static_cast<double>(mantissa);
      d = e10 < 0 ? d / kPow10[-e10] : d * kPow10[e10];
      v.kind = ValueKind::Real;
      v.real = negative ? -d : d;
      p = q;
      return true;
    }
    if (int_digits == 0 || int_digits > 18 || (s_[q] | 0x20) == 'e') return slow_number(p, v);
    v.kind = ValueKind::Integer;
    v.integer = negative ? static_cast<int64_t>(0 - mantissa) : static_cast<int64_t>(mantissa);
    p = q;
    return true;
  }

  [[gnu::noinline]] bool slow_number(size_t& p, Value& v) {
    Token t;
    if (!lex_at(p, t)) return false;
    if (t.kind == TokenKind::Real) {
      v.kind = ValueKind::Real;
      v.real = t.real;
    } else {
      v.kind = ValueKind::Integer;
      v.integer = t.integer;
    }
    return true;
  }

  [[gnu::noinline]] bool slow_text(size_t& p, Value& v) {
    Token t;
    if (!lex_at(p, t)) return false;
    v.kind = t.kind == TokenKind::Enumeration ? ValueKind::Enum : ValueKind::String;
    v.span.first = t.kind == TokenKind::Enumeration ? builder_.add_shared_text(t.text) : builder_.add_text(t.text);
    v.span.count = static_cast<uint32_t>(t.text.size());
    return true;
  }

  // Position of the first quote, backslash or line break at or after q,
  // eight bytes at a time; lim_ if none comes before it.
  size_t string_end(size_t q) const {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    const auto has = [](uint64_t w, unsigned char c) {
      const uint64_t x = w ^ (kOnes * c);
      return (x - kOnes) & ~x & kHigh;
    };
    while (q + 8 <= lim_) {
      const uint64_t w = load8(s_ + q);
      // The lowest flag of each test is exact, so the lowest of all four
      // is the first stop.
      const uint64_t stops = has(w, '\'') | has(w, '\\') | has(w, '\n') | has(w, '\r');
      if (stops) return q + (static_cast<unsigned>(__builtin_ctzll(stops)) >> 3);
      q += 8;
    }
    while (q < lim_) {
      const char k = s_[q];
      if (k == '\'' || k == '\\' || k == '\n' || k == '\r') return q;
      ++q;
    }
    return lim_;
  }

  // One value at p, pushed on the stack.
  bool value_at(size_t& p, int depth) {
    if (depth >= kMaxValueDepth) return false;
    Value v;
    const char c = s_[p];
    switch (c) {
      case '#':
        v.kind = ValueKind::Ref;
        if (!id_at(p, v.ref)) return false;
        break;
      case '$': v.kind = ValueKind::Null; ++p; break;
      case '*': v.kind = ValueKind::Derived; ++p; break;
      case '\'': {
        const size_t q = string_end(p + 1);
        if (q >= lim_ || s_[q] != '\'' || s_[q + 1] == '\'') {
          if (!slow_text(p, v)) return false;
          break;
        }
        v.kind = ValueKind::String;
        v.span.first = builder_.add_text(std::string_view(s_ + p + 1, q - p - 1));
        v.span.count = static_cast<uint32_t>(q - p - 1);
        p = q + 1;
        break;
      }
      case '.': {
        size_t q = p + 1;
        uint8_t cls = 0;
        while ((cls = kNameClass.c[static_cast<unsigned char>(s_[q])]) & kNameChar) ++q;
        if (cls & kNeedsLexer) {
          if (!slow_text(p, v)) return false;
          break;
        }
        if (s_[q] != '.') return false;
        v.kind = ValueKind::Enum;
        const auto length = static_cast<uint32_t>(q - p - 1);
        v.span.count = length;
        if (length <= 8 && p + 9 <= n_) {
          uint64_t text = load8(s_ + p + 1);
          if (length < 8) text &= (uint64_t{1} << (8 * length)) - 1;
          ShortEnum& known = enums_[((text * 0x9E3779B97F4A7C15ull) + length) >> 58];
          if (known.length != length || known.text != text) {
            known = ShortEnum{text, length, builder_.add_shared_text(std::string_view(s_ + p + 1, length))};
          }
          v.span.first = known.offset;
        } else {
          v.span.first = builder_.add_shared_text(std::string_view(s_ + p + 1, length));
        }
        p = q + 1;
        break;
      }
      case '(':
        v.kind = ValueKind::List;
        ++p;
        if (!list_at(p, depth + 1, v.span.first, v.span.count)) return false;
        break;
      case '"':
        if (!slow_text(p, v)) return false;
        break;
      default:
        if (c == '+' || c == '-' || is_digit(c)) {
          if (!number_at(p, v)) return false;
          break;
        }
        v.kind = ValueKind::Typed;
        if (!keyword_at(p, v.name)) return false;
        p = skip(p);
        if (p >= lim_ || s_[p] != '(') return false;
        ++p;
        if (!list_at(p, depth + 1, v.span.first, v.span.count)) return false;
        break;
    }
    if (top_ == stack_.size()) stack_.resize(stack_.size() * 2 + 64);
    stack_[top_++] = v;
    return true;
  }

  // Members after a consumed `(`, and the closing `)`.
  bool list_at(size_t& p, int depth, uint32_t& first, uint32_t& count) {
    const size_t start = top_;
    if (!at_token(p)) {
      p = skip(p);
      if (p >= lim_) return false;
    }
    if (s_[p] != ')') {
      while (true) {
        if (!value_at(p, depth)) return false;
        if (!at_token(p)) {
          p = skip(p);
          if (p >= lim_) return false;
        }
        if (s_[p] != ',') break;
        ++p;
        if (!at_token(p)) {
          p = skip(p);
          if (p >= lim_) return false;
        }
      }
      if (s_[p] != ')') return false;
    }
    ++p;
    count = static_cast<uint32_t>(top_ - start);
    first = builder_.add_values(stack_.data() + start, count);
    top_ = start;
    return true;
  }

  // Instances from the lexer's position up to the first thing that does not
  // start with `#`, which the grammar above then reads.
  bool fast_instances() {
    size_t p = lexer_.position();
    size_t last = n_;
    while (last > 0 && s_[last - 1] != ';') --last;
    if (last == 0) return true;
    lim_ = last - 1;
    if (p >= lim_) return true;
    while (true) {
      p = skip(p);
      if (p >= lim_ || s_[p] != '#') break;
      uint64_t id;
      if (!id_at(p, id)) return false;
      p = skip(p);
      if (p >= lim_ || s_[p] != '=') return false;
      p = skip(p + 1);
      if (p >= lim_) return false;
      uint32_t type;
      if (!keyword_at(p, type)) return false;
      p = skip(p);
      if (p >= lim_ || s_[p] != '(') return false;
      ++p;
      uint32_t first, count;
      if (!list_at(p, 0, first, count)) return false;
      p = skip(p);
      if (p >= lim_ || s_[p] != ';') return false;
      ++p;
      if (!builder_.add_entity(id, type, first, count)) return false;
    }
    stack_.clear();
    lexer_.seek(p);
    return true;
  }

  struct NameCache {
    uint64_t head = 0;
    uint64_t tail = 0;
    const char* text = nullptr;
    size_t length = 0;  // 0: empty
    uint32_t name = 0;
  };
  NameCache name_cache_[256];
  struct LongName {
    uint64_t head = 0;
    uint64_t mid = 0;  // bytes 8 to 15 of a name longer than 16
    uint64_t tail = 0;
    const char* text = nullptr;
    size_t length = 0;  // 0: empty
    uint32_t name = 0;
  };
  LongName long_names_[64];
  // Enumerations of up to eight characters already stored: (text, offset).
  struct ShortEnum {
    uint64_t text = 0;
    uint32_t length = UINT32_MAX;
    uint32_t offset = 0;
  };
  ShortEnum enums_[64];
  size_t lim_ = 0;
  Lexer lexer_;
  ModelBuilder builder_;
  const char* s_;
  size_t n_;
  bool fast_;
  bool ends_early_;  // the text was cut after its last whole instance
  bool ran_out_ = false;
  size_t cut_point_ = SIZE_MAX;
  Token peeked_;
  bool has_peek_ = false;
  uint64_t index_ = 0;
  bool lexical_ = false;
  std::string error_;
  std::vector<Value> stack_;  // the careful path's values; the direct path's up to top_
  size_t top_ = 0;
};

}  // namespace

namespace {

// A file that stops before its closing keywords, inside or after the data
// section (an interrupted copy or download), read up to its last whole
// instance. Only when the careful reading ran out of input there: a fault
// anywhere else, or a cut in the header, still fails as it did.
std::optional<SpfModel> read_cut_short(std::string_view text, const Parser& failed) {
  if (!failed.ran_out() || failed.cut_point() > text.size()) return std::nullopt;
  SpfModel model;
  Parser parser(text.substr(0, failed.cut_point()), model, false, true);
  if (!parser.run()) return std::nullopt;
  parser.finish();
  model.set_cut_short();
  return model;
}

Result<SpfModel> read(std::span<const uint8_t> bytes, bool direct) {
  if (bytes.size() > kMaxInputBytes) return fail("input exceeds " + std::to_string(kMaxInputBytes) + "-byte ceiling");
  if (!is_valid_utf8(bytes.data(), bytes.size())) return fail("input is not valid UTF-8");
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (direct) {
    SpfModel model;
    Parser parser(text, model, true);
    if (parser.run()) {
      parser.finish();
      return model;
    }
  }
  // Something in the file is wrong (or unusual enough that the direct path
  // gave up): read it again token by token, which also names the fault.
  SpfModel model;
  Parser parser(text, model, false);
  if (!parser.run()) {
    if (auto cut = read_cut_short(text, parser)) return std::move(*cut);
    return fail(parser.take_error());
  }
  parser.finish();
  return model;
}

// The model with the size of what it was read from, which is what the whole
// file's work budget is measured against.
Result<SpfModel> read_sized(std::span<const uint8_t> bytes, bool direct) {
  Result<SpfModel> model = read(bytes, direct);
  if (model) model->set_input_bytes(bytes.size());
  return model;
}

}  // namespace

Result<SpfModel> parse(std::span<const uint8_t> bytes) { return read_sized(bytes, true); }

Result<SpfModel> parse_token_by_token(std::span<const uint8_t> bytes) { return read_sized(bytes, false); }

}  // namespace quarnix::spf
