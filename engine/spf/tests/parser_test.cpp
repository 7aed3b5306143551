/*
 * Feeds small SPF texts to parse() and checks the message of each rejected one and the model built
 * from each accepted one. Most inputs come from file_with(), which wraps a data section in a fixed
 * valid header, so expected byte offsets and token indexes depend on that header's exact text. The
 * tests cover faults, files cut short, nesting, header fields, values and lookups, sparse ids and
 * the size ceiling.
 */
#include "spf/parser.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <span>
#include <string>

namespace quarnix::spf {
namespace {

// Only views the text for the length of the call. Tests pass temporary strings and read the model
// afterwards, so the model must not point back into its input.
Result<SpfModel> parse_text(std::string_view text) {
  return parse({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

// Reduces a parse to one comparable string: "ok" for any model, even one cut short, otherwise the
// message.
std::string error_of(std::string_view text) {
  auto r = parse_text(text);
  return r ? "ok" : r.error();
}

// A whole file around the given DATA section body.
std::string file_with(std::string_view data) {
  // The text before the body is 158 bytes and 45 tokens long, and the expected messages build on
  // that. In "#1=IFCX(\"2F0)" the binary starts 8 bytes into the body, hence byte 166. Changing
  // the header here shifts those numbers throughout the tests.
  return "ISO-10303-21;HEADER;FILE_DESCRIPTION(('ViewDefinition'),'2;1');"
         "FILE_NAME('a.ifc','2026-01-01',('me'),('org'),'pre','sys',$);"
         "FILE_SCHEMA(('IFC4'));ENDSEC;DATA;" +
         std::string(data) + "ENDSEC;END-ISO-10303-21;";
}

// Token indexes follow two habits. A missing keyword, or a missing 'string or $', gives the index
// of the token found; 'specific token', 'value', 'string', '#id' and 'ENTITY' give the index after
// it. In "#1=IFCX(1 2);" the 2 is token 45 + 5 = 50, so the message says 51. A duplicate id is
// reported only after its whole instance has been read.
TEST(Parser, ErrorMessages) {
  // Text after the closing keyword is still split into tokens but not parsed: stray tokens there
  // are accepted, while an unterminated string still fails the file.
  const struct {
    std::string input;
    const char* expected;
  } cases[] = {
      {"", "expected keyword 'ISO-10303-21' at token index 0"},
      {"ISO-10303-21 HEADER;", "expected 'specific token' at token index 2"},
      {"ISO-10303-21;", "expected keyword 'HEADER' at token index 2"},
      {"ISO-10303-21;HEADER;FILE_POPULATION(('x'));", "expected 'header keyword' at token index 4"},
      {"ISO-10303-21;HEADER;ENDSEC;DATA;#5=IFCWALL();#5=IFCWALL();ENDSEC;END-ISO-10303-21;",
       "duplicate instance id #5 at token index 20"},
      {"ISO-10303-21;HEADER;ENDSEC;DATA;#5=(IFCA()IFCB());ENDSEC;END-ISO-10303-21;",
       "expected 'ENTITY' at token index 11"},
      // Cut short after a whole instance: read up to the cut.
      {"ISO-10303-21;HEADER;ENDSEC;DATA;#1=IFCX();", "ok"},
      {"ISO-10303-21;HEADER;ENDSEC;DATA;=", "expected '#id' at token index 9"},
      {file_with("#1=IFCX(1 2);"), "expected 'specific token' at token index 51"},
      {file_with("#1=IFCX(1,);"), "expected 'value' at token index 52"},
      {"ISO-10303-21;HEADER;FILE_NAME(1", "expected 'string or $' at token index 6"},
      {"ISO-10303-21;HEADER;FILE_DESCRIPTION('a',$);", "expected 'specific token' at token index 7"},
      {"ISO-10303-21;HEADER;FILE_SCHEMA((1));", "expected 'string' at token index 8"},
      // lexical errors win over an earlier grammar error
      {"ISO-10303-21;HEADER;ENDSEC;DATA;#1=IFCX(1 2); 'open", "invalid string literal at byte 46: unterminated string"},
      // A line break inside a string is read past; a string never closed
      // still fails.
      {"ISO-10303-21;HEADER;FILE_NAME('a\nb", "invalid string literal at byte 30: unterminated string"},
      // A byte order mark is skipped at the start only; offsets still count it.
      {"\xEF\xBB\xBFISO-10303-21;HEADER;FILE_NAME(1", "expected 'string or $' at token index 6"},
      {"ISO-10303-21;\xEF\xBB\xBF", "unexpected character '\xEF\xBB\xBF' at byte 13"},
      {"ISO-10303-21;\xFF", "input is not valid UTF-8"},
      {"ISO\xED\xA0\x80", "input is not valid UTF-8"},
      {"ISO\xC0\xAF", "input is not valid UTF-8"},
      {file_with("#1=IFCX(1);") + "#2 'a' ( anything", "ok"},
      {file_with("#1=IFCPIXELTEXTURE(.T.,.T.,$,$,$,1,1,1,(\"0FF\",\"3A\"));"), "ok"},
      {file_with("#1=IFCX(\"2F0);#2=IFCY(1);"), "invalid binary literal at byte 166: not a hexadecimal digit"},
      {file_with("#1=IFCX(1 2);#2=IFCX(\"5\");"), "invalid binary literal at byte 179: more than 3 unused bits"},
      {file_with("#1=IFCX(1);") + "'unterminated", "invalid string literal at byte 193: unterminated string"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.input), c.expected) << c.input;
}

// A file cut short (an interrupted copy or download) keeps every whole
// instance before the cut and says it was cut; a cut inside the header, or
// a fault in a file that ends properly, still fails.
TEST(Parser, FileCutShortKeepsItsWholeInstances) {
  // The second instance holds a semicolon inside a string, so a reader that looked for the last
  // ';' without regard to strings would take the wrong place for the end of an instance.
  const std::string whole = file_with("#1=IFCX(1);\n#2=IFCX('a;b');\n#3=IFCX(3);\n");
  // Keeps the text up to the first match of the marker, plus `extra` bytes of it. Since the first
  // match counts, "ENDSEC;END" is needed to find the end of the data section; "ENDSEC" alone would
  // match the end of the header.
  const auto cut_at = [&](std::string_view marker_text, size_t extra = 0) {
    return whole.substr(0, whole.find(marker_text) + extra);
  };
  const struct {
    const char* name;
    std::string text;
    int instances;  // -1: fails
    // Compared only when the parse succeeds. It is true even when all three instances survive,
    // because a missing closing keyword alone marks the file as cut.
    bool cut;
  } cases[] = {
      {"whole", whole, 3, false},
      {"closing keyword missing", cut_at("END-ISO"), 3, true},
      {"both closing keywords missing", cut_at("ENDSEC;END"), 3, true},
      {"cut after the last instance's semicolon", cut_at("#3=", 0) + "#3=IFCX(3);", 3, true},
      {"cut inside the last instance", cut_at("#3=IFCX(", 5), 2, true},
      {"cut inside a string holding a semicolon", cut_at("#2=IFCX('a;", 11), 1, true},
      {"cut right after DATA", cut_at("#1="), 0, true},
      {"cut inside the header", cut_at("FILE_SCHEMA"), -1, false},
      {"a fault in a file that ends properly", file_with("#1=IFCX(1 2);"), -1, false},
  };
  for (const auto& c : cases) {
    auto model = parse_text(c.text);
    // The failing cases have no model to look at, so they end here.
    if (c.instances < 0) {
      EXPECT_FALSE(model.ok()) << c.name;
      continue;
    }
    ASSERT_TRUE(model.ok()) << c.name << ": " << model.error();
    EXPECT_EQ(model->entity_count(), static_cast<size_t>(c.instances)) << c.name;
    EXPECT_EQ(model->cut_short(), c.cut) << c.name;
  }
}

TEST(Parser, NestingLimit) {
  // Puts `depth` lists around `inner`, all inside the instance's own parentheses, which don't
  // count towards the limit.
  const auto nested = [](int depth, const char* inner) {
    return file_with("#1=IFCX(" + std::string(depth, '(') + inner + std::string(depth, ')') + ");");
  };
  EXPECT_EQ(error_of(nested(63, "1")), "ok");
  EXPECT_EQ(error_of(nested(64, "")), "ok");  // an empty list at depth 64 is still fine
  // The limit applies when a value is read, not when a list opens: the 64th list is itself only 63
  // levels down, but an item in it would be at 64. The index is 45 tokens of header, 4 for
  // "#1=IFCX(" and 64 parentheses, which makes 113.
  EXPECT_EQ(error_of(nested(64, "1")), "value nesting deeper than 64 at token index 113");
}

// Header lists are read more loosely than data: 'a' 'b' without a comma and a comma before the
// closing parenthesis are both accepted, though the same slips in an instance are errors.
TEST(Parser, HeaderFields) {
  auto model = parse_text(
      "ISO-10303-21;HEADER;FILE_DESCRIPTION(('a' 'b',),'2;1');"
      "FILE_NAME('n',$,('x'),(),$,'sys',$);FILE_SCHEMA(('IFC2X3'));ENDSEC;DATA;ENDSEC;"
      "END-ISO-10303-21;");
  ASSERT_TRUE(model) << model.error();
  const SpfHeader& h = model->header();
  EXPECT_EQ(h.description, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(h.implementation_level, "2;1");
  EXPECT_EQ(h.name, "n");
  // An unset field stays empty as an optional, so it can be told from one given as ''.
  EXPECT_FALSE(h.time_stamp);
  EXPECT_EQ(h.author, (std::vector<std::string>{"x"}));
  EXPECT_TRUE(h.organization.empty());
  EXPECT_EQ(h.originating_system, "sys");
  EXPECT_EQ(h.schema_identifiers, (std::vector<std::string>{"IFC2X3"}));

  // Writers leave whole lists, and items in them, unset.
  auto unset = parse_text(
      "ISO-10303-21;HEADER;FILE_DESCRIPTION($,'2;1');FILE_NAME($,$,$,($,'y'),$,$,$);"
      "FILE_SCHEMA(($,'IFC4'));ENDSEC;DATA;ENDSEC;END-ISO-10303-21;");
  ASSERT_TRUE(unset) << unset.error();
  EXPECT_TRUE(unset->header().description.empty());
  EXPECT_TRUE(unset->header().author.empty());
  // An unset item is dropped and leaves no empty string in its place, so positions in the list can
  // shift.
  EXPECT_EQ(unset->header().organization, (std::vector<std::string>{"y"}));
  EXPECT_EQ(unset->header().schema_identifiers, (std::vector<std::string>{"IFC4"}));
}

TEST(Parser, ValuesAndIndex) {
  // The type name is written as IFCX, ifcx and IfcX, and the ids are out of order, so that the
  // lookups below have to cope with both.
  auto model = parse_text(file_with(
      "#1=IFCX(IFCLENGTHMEASURE(1.));#2=ifcx(.t.);#10=IFCWALL('id',$,*,#1,(1,2.5,(#2)),-3);"
      "#3=IfcX('It''s');#4=IFCBLOBTEXTURE(.F.,.F.,$,$,$,'PNG',\"089504E47\");"));
  ASSERT_TRUE(model) << model.error();
  const Entity* e1 = model->entity(1);
  ASSERT_TRUE(e1);
  EXPECT_EQ(model->type_name(*e1), "IFCX");
  ASSERT_EQ(e1->count, 1u);
  const Value& typed = model->params(*e1)[0];
  // A typed value keeps its name apart and its argument as an item, so it is read through items()
  // just as a list is.
  EXPECT_EQ(typed.kind, ValueKind::Typed);
  EXPECT_EQ(model->typed_name(typed), "IFCLENGTHMEASURE");
  ASSERT_EQ(model->items(typed).size(), 1u);
  EXPECT_EQ(model->items(typed)[0].kind, ValueKind::Real);
  EXPECT_EQ(model->items(typed)[0].real, 1.0);

  const Entity* e2 = model->entity(2);
  ASSERT_TRUE(e2);
  EXPECT_EQ(model->params(*e2)[0].kind, ValueKind::Enum);
  EXPECT_EQ(model->text(model->params(*e2)[0]), "T");

  const Entity* wall = model->entity(10);
  ASSERT_TRUE(wall);
  auto p = model->params(*wall);
  ASSERT_EQ(p.size(), 6u);
  EXPECT_EQ(model->text(p[0]), "id");
  EXPECT_EQ(p[1].kind, ValueKind::Null);
  EXPECT_EQ(p[2].kind, ValueKind::Derived);
  EXPECT_EQ(p[3].kind, ValueKind::Ref);
  EXPECT_EQ(p[3].ref, 1u);
  auto list = model->items(p[4]);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].kind, ValueKind::Integer);
  EXPECT_EQ(list[1].real, 2.5);
  ASSERT_EQ(model->items(list[2]).size(), 1u);
  EXPECT_EQ(model->items(list[2])[0].ref, 2u);
  EXPECT_EQ(p[5].integer, -3);
  EXPECT_EQ(model->text(model->params(*model->entity(3))[0]), "It's");

  // A binary value reads as the text of its digits.
  const Value* blob = model->param(*model->entity(4), 6);
  // The seventh parameter, since param() counts from zero. The text keeps the leading unused-bit
  // digit, and the kind is String, so the model doesn't tell a binary from a string.
  ASSERT_TRUE(blob);
  EXPECT_EQ(blob->kind, ValueKind::String);
  EXPECT_EQ(model->text(*blob), "089504E47");

  EXPECT_EQ(model->entity(5), nullptr);
  EXPECT_EQ(model->ids_of_type("IfcX").size(), 3u);
  // The two iterators come from separate calls, which works only while ids_of_type() returns a
  // view of storage the model keeps.
  EXPECT_EQ(std::vector<uint64_t>(model->ids_of_type("ifcx").begin(), model->ids_of_type("ifcx").end()),
            (std::vector<uint64_t>{1, 2, 3}));
  // A name used only for a typed value is not an entity type, so it has no ids.
  EXPECT_TRUE(model->ids_of_type("IFCLENGTHMEASURE").empty());
  EXPECT_EQ(model->entities_of_type("IFCWALL").size(), 1u);
}

// The ids are unordered and reach 2^64 - 1, the largest possible, so an index sized by the highest
// id could not hold them.
TEST(Parser, SparseIdsAreFound) {
  std::string data;
  const uint64_t ids[] = {7, 900000000000ull, 3, 18446744073709551615ull, 100000};
  // The parameter is derived from the id (18446744073709551615 gives 615), which lets the loop
  // below check that an entity found by id also leads to its own parameters.
  for (uint64_t id : ids) data += "#" + std::to_string(id) + "=IFCP(" + std::to_string(id % 1000) + ");";
  auto model = parse_text(file_with(data));
  ASSERT_TRUE(model) << model.error();
  for (uint64_t id : ids) {
    const Entity* e = model->entity(id);
    ASSERT_TRUE(e) << id;
    EXPECT_EQ(e->id, id);
    EXPECT_EQ(model->params(*e)[0].integer, static_cast<int64_t>(id % 1000));
  }
  EXPECT_EQ(model->entity(8), nullptr);
  // Five instances of 7 tokens and a last one of 6 follow the 45 header tokens: 45 + 35 + 6 = 86.
  EXPECT_EQ(error_of(file_with(data + "#3=IFCQ();")), "duplicate instance id #3 at token index 86");
}

TEST(Parser, SizeCeilingBeforeUtf8Check) {
  // The ceiling is checked before any byte is read, so the oversize input is an untouched
  // mapping: only its first page is ever written.
  const size_t size = kMaxInputBytes + 1;
  // Anonymous pages read as zero and take up memory only when touched, and MAP_NORESERVE asks for
  // no swap to be set aside, so a mapping of over 2 GiB costs little.
  void* mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(mapping, MAP_FAILED);
  auto* bytes = static_cast<uint8_t*>(mapping);
  // 0xFF can't occur in UTF-8, so this input breaks two rules at once, and the message shows which
  // check came first.
  bytes[0] = 0xFF;
  auto r = parse(std::span<const uint8_t>(bytes, size));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "input exceeds 2147483648-byte ceiling");
  // One byte less is exactly the ceiling, which is still allowed, so the parse gets past the size
  // check and fails on the encoding.
  r = parse(std::span<const uint8_t>(bytes, size - 1));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "input is not valid UTF-8");
  munmap(mapping, size);
}

}  // namespace
}  // namespace quarnix::spf
