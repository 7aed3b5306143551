#include "spf/parser.h"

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

void ModelBuilder::grow_hash() {
  std::vector<uint64_t> ids(m_.slot_ids_.empty() ? 1024 : m_.slot_ids_.size() * 2, 0);
  std::vector<uint32_t> index(ids.size(), 0);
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
  std::vector<uint32_t>().swap(m_.dense_);
}

bool ModelBuilder::add_entity(uint64_t id, uint32_t type, uint32_t first, uint32_t count) {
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
  m_.entities_.push_back(Entity{id, type, first, count});
  return true;
}

void ModelBuilder::finish() {
  m_.entities_.shrink_to_fit();
  m_.text_.shrink_to_fit();
  if (!hashed_) {
    uint64_t max_id = 0;
    for (const Entity& e : m_.entities_) max_id = e.id > max_id ? e.id : max_id;
    m_.dense_.resize(m_.entities_.empty() ? 0 : max_id + 1);
    m_.dense_.shrink_to_fit();
  }
  m_.type_slot_.assign(m_.names_.size(), 0);
  for (const Entity& e : m_.entities_) {
    uint32_t& slot = m_.type_slot_[e.type];
    if (slot == 0) {
      m_.by_type_.emplace_back();
      slot = static_cast<uint32_t>(m_.by_type_.size());
    }
    m_.by_type_[slot - 1].push_back(e.id);
  }
  for (auto& ids : m_.by_type_) ids.shrink_to_fit();
  m_.by_type_.shrink_to_fit();
}

// ---------------------------------------------------------------------------
// Parser

namespace {

class Parser {
 public:
  Parser(std::string_view text, SpfModel& model) : lexer_(text), builder_(model) {}

  // The message of the first failure, with lexical errors anywhere in the
  // text winning over grammar errors.
  bool run() {
    if (parse_file()) return true;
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
    while (true) {
      const Token* t;
      if (!peek(t)) return false;
      if (t->kind == TokenKind::EndOfInput) break;
      if (t->kind == TokenKind::Keyword && t->text == "ENDSEC") break;
      if (!parse_instance()) return false;
    }
    if (!expect_keyword("ENDSEC") || !expect(TokenKind::Semicolon) ||
        !expect_keyword("END-ISO-10303-21") || !expect(TokenKind::Semicolon)) {
      return false;
    }
    // Whatever follows is ignored, as long as it lexes.
    Token t;
    do {
      if (!consume(t)) return false;
    } while (t.kind != TokenKind::EndOfInput);
    return true;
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
  bool string_list(std::vector<std::string>& out) {
    if (!expect(TokenKind::OpenParen)) return false;
    while (true) {
      bool close;
      if (!peek_is(TokenKind::CloseParen, close)) return false;
      Token t;
      if (!consume(t)) return false;
      if (close) return true;
      if (t.kind != TokenKind::String) return expected("string");
      out.emplace_back(t.text);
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

  Lexer lexer_;
  ModelBuilder builder_;
  Token peeked_;
  bool has_peek_ = false;
  uint64_t index_ = 0;
  bool lexical_ = false;
  std::string error_;
  std::vector<Value> stack_;
};

}  // namespace

Result<SpfModel> parse(std::span<const uint8_t> bytes) {
  if (bytes.size() > kMaxInputBytes) return fail("input exceeds 536870912-byte ceiling");
  if (!is_valid_utf8(bytes.data(), bytes.size())) return fail("input is not valid UTF-8");
  SpfModel model;
  Parser parser(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), model);
  if (!parser.run()) return fail(parser.take_error());
  parser.finish();
  return model;
}

}  // namespace quarnix::spf
