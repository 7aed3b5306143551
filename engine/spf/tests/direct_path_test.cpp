// parse() reads the data section straight from the bytes and hands unusual
// tokens to the lexer; parse_token_by_token() reads everything through the
// lexer. Both must give the same model, or the same message, for any input.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "spf/parser.h"

namespace quarnix::spf {
namespace {

std::span<const uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string file_with(std::string_view data) {
  return "ISO-10303-21;HEADER;FILE_DESCRIPTION(('ViewDefinition'),'2;1');"
         "FILE_NAME('a.ifc','2026-01-01',('me'),('org'),'pre','sys',$);"
         "FILE_SCHEMA(('IFC4'));ENDSEC;DATA;" +
         std::string(data) + "ENDSEC;END-ISO-10303-21;";
}

void render_value(const SpfModel& m, const Value& v, std::string& out) {
  char buf[64];
  switch (v.kind) {
    case ValueKind::String: out += "'" + std::string(m.text(v)) + "'"; break;
    case ValueKind::Enum: out += "." + std::string(m.text(v)) + "."; break;
    case ValueKind::Integer: out += "i" + std::to_string(v.integer); break;
    case ValueKind::Real: {
      uint64_t bits;
      std::memcpy(&bits, &v.real, 8);
      std::snprintf(buf, sizeof buf, "r%016llx", static_cast<unsigned long long>(bits));
      out += buf;
      break;
    }
    case ValueKind::Ref: out += "#" + std::to_string(v.ref); break;
    case ValueKind::Null: out += "$"; break;
    case ValueKind::Derived: out += "*"; break;
    case ValueKind::Typed: out += std::string(m.typed_name(v)); [[fallthrough]];
    case ValueKind::List:
      out += "(";
      for (const Value& item : m.items(v)) {
        render_value(m, item, out);
        out += ",";
      }
      out += ")";
      break;
  }
}

// Everything a caller can see of a model, as text; or the message.
std::string render(const Result<SpfModel>& r) {
  if (!r) return "error: " + r.error();
  const SpfModel& m = *r;
  std::string out;
  for (const auto& d : m.header().description) out += "description " + d + "\n";
  for (const auto& s : m.header().schema_identifiers) out += "schema " + s + "\n";
  for (const Entity& e : m.entities()) {
    out += "#" + std::to_string(e.id) + "=" + std::string(m.type_name(e)) + "(";
    for (const Value& v : m.params(e)) {
      render_value(m, v, out);
      out += ",";
    }
    out += ")\n";
    const Entity* found = m.entity(e.id);
    if (found != &e) out += "  not found by id\n";
    out += "  of its type: " + std::to_string(m.ids_of_type(m.type_name(e)).size()) + "\n";
  }
  out += "logical " + std::to_string(m.logical_bytes()) + "\n";
  return out;
}

TEST(DirectPath, SameModelOrMessageAsTokenByToken) {
  const std::string cases[] = {
      // common forms
      file_with("#1=IFCCARTESIANPOINT((0.,-1.5,2.E-3));#2=IFCDIRECTION((1.,0.,0.));"
                "#3=IFCWALL('2O2Fr$t4X7Zf8NOew3FLOH',#1,'Wall 1',$,*,#2,(#1,#2),.STANDARD.);"),
      // empty lists, nesting, typed values inside lists
      file_with("#1=X();#2=X(());#3=X(((((1)))),(IFCLABEL('x'),$,*),IFCINTEGER(-4));"),
      // separators and comments anywhere between tokens, Unicode spaces
      file_with(" #1 = X ( /* c */ 1 ,\t-- note\n 2 ) ;\r\n\v\f#2=X(#1)/**/;#3=X(\xC2\xA0" "1\xE2\x80\x83);"),
      // names the lexer upper-cases or that run on past ASCII
      file_with("#1=ifcx(.t.,IfcLabel('a'),.Ab1.,.F.,..);#2=IFC\xC3\x89X(1);#3=_X-Y(.A_1.);"),
      // strings with doubled quotes and every escape, the alphabet carried between strings
      file_with("#1=X('It''s','\\X2\\00E9D83DDE00\\X0\\','\\X4\\0001F600\\X0\\','\\X\\E9',"
                "'\\PE\\\\S\\a','\\S\\a','a\\\\b','\\N\\','',\"0FF\",'''');#2=X('\\PA\\\\S\\a');"),
      // ids at the limits, ids out of order and sparse
      file_with("#18446744073709551615=X();#9=X(#18446744073709551615);#1=X(#00009);"),
      // ids of every length the direct path reads at once or digit by digit
      file_with("#1=X(#22,#333,#4444,#55555,#666666,#7777777,#88888888,#999999999,#0000001);"
                "#22=X();#333=X();#4444=X();#55555=X();#666666=X();#7777777=X();#88888888=X();"
                "#999999999=X();#0000000001234567=X(#1234567);"),
      file_with("#00000000=X();"),
      file_with("#1=X(#0000000);"),
      // recurring long names that share their first or last eight bytes, or
      // all but the middle, and a known name running on into a longer one
      file_with("#1=IFCRELASSIGNSX(1);#2=IFCRELASSIGNSTOX(2);#3=IFCRELASSIGNSX(3);"
                "#4=IFCRELASSIGNSTOXYZABCDEFG(IFCLENGTHMEASURE(1.),IFCLENGTHMEASURES(2.));"
                "#5=IFCRELASSIGNSTOXQZABCDEFG(IFCLENGTHMEASURE(3.));#6=IFCRELASSIGNSTOXYZABCDEFG(4);"
                "#7=IFCRELASSIGNSX2(5);#8=IFCRELASSIGNSX-Y(6);#9=IFCRELASSIGNSX(7);#10=IFCRELASSIGNS(8);"
                "#11=IFCRELASSIGNSXa(9);#12=IFCRELASSIGNSX (10);#13=IFCRELASSIGNSX/**/(11);"),
      // strings whose end or escape falls at each place of an eight-byte word,
      // and recurring enumerations of up to eight characters and longer
      file_with("#1=X('','a','abcdefg','abcdefgh','abcdefghi','abcdefghijklmno','abcdefghijklmnop',"
                "'abcdefg\\X\\E9','abcdefgh''','abcdefghijklmn''o');"
                "#2=X(.A.,.AB.,.ABCDEFGH.,.ABCDEFGHI.,.A.,.ABCDEFGH.,.ABCDEFGHI.,.B.,..,..);"),
      file_with("#1=X('abcdefghijkl\nmn');"),
      file_with("#1=X('abcdefghijkl\rmn');"),
      // a file whose last ';' sits in a comment or a string of the data section
      "ISO-10303-21;HEADER;ENDSEC;DATA;#1=X(1);ENDSEC;END-ISO-10303-21;/* ; */",
      "ISO-10303-21;HEADER;ENDSEC;DATA;#1=X(1);#2=X(/* ; */",
      "ISO-10303-21;HEADER;ENDSEC;DATA;#1=X(1);#2=X('a;",
      "ISO-10303-21;HEADER;ENDSEC;DATA;#1=X(1);#2=X(12;",
      // the data section closed by lower-case keywords
      "ISO-10303-21;HEADER;ENDSEC;DATA;#1=X(1);endsec;end-iso-10303-21;",
      "ISO-10303-21;HEADER;ENDSEC;DATA;ENDSEC;END-ISO-10303-21;",
      // faults inside the data section, before and after tokens the lexer reads
      file_with("#1=X(1 2);"),
      file_with("#1=X(1,);"),
      file_with("#1=X('\\X2\\00E9\\X0\\',1 2);"),
      file_with("#1=X(.a);"),
      file_with("#1=X(.A);"),
      file_with("#1=X('open);"),
      file_with("#1=X(1.E);"),
      file_with("#1=X(+);"),
      file_with("#1=X(+.);"),
      file_with("#1=X(99999999999999999999);"),
      file_with("#1=X(-9223372036854775809);"),
      file_with("#0=X();"),
      file_with("#=X();"),
      file_with("#1=X();#1=X();"),
      file_with("#1=X()"),
      file_with("#1=X(1);X();"),
      file_with("#1=(X());"),
      file_with("#1=X(IFCLABEL);"),
      file_with("#1=X(#0);"),
      file_with("#1=X(\"9\");"),
      file_with("#1=X(@);"),
      file_with("#1=X(1.5.2);"),
      file_with("#1=X(1)/* open"),
      file_with("#1=X(" + std::string(64, '(') + "1" + std::string(64, ')') + ");"),
      file_with("#1=X(" + std::string(63, '(') + "1" + std::string(63, ')') + ");"),
      "ISO-10303-21;HEADER;ENDSEC;DATA;#1=X(1);",
      "ISO-10303-21;HEADER;ENDSEC;DATA;#1=X(1",
      "ISO-10303-21;HEADER;ENDSEC;DATA;#1",
  };
  for (const auto& input : cases) {
    EXPECT_EQ(render(parse(bytes_of(input))), render(parse_token_by_token(bytes_of(input)))) << input;
  }
}

// Reals are converted in place; each must be the correctly rounded double of
// its text, as strtod gives it, and integers must be exact.
TEST(DirectPath, NumberForms) {
  const char* reals[] = {
      "0.", "-0.", "+.5", "-.5", "1.", "1.E-05", "1.5e3", "2.5E+2", "0.1", "0.3", "1E5", "-1e-5",
      "123456.789", "-2000.25", "1234567890123456789.", "12345678901234567890.5",
      "0.30000000000000000444", "9007199254740993.", "9007199254740992.", "4.9406564584124654E-324",
      "2.2250738585072014E-308", "1.7976931348623157E308", "1.E23", "1.E-23", "1.E22", "1.E-22",
      "123.456E-20", "0.000000000000000000000000000001", "1.E0001", "1.E00001", "3.14159265358979323846",
  };
  std::string data;
  for (const char* r : reals) data += std::string(data.empty() ? "" : ",") + r;
  const char* integers[] = {"0", "-0", "+7", "00012", "-9223372036854775808", "9223372036854775807",
                            "123456789012345678", "1234567890123456789"};
  for (const char* i : integers) data += std::string(",") + i;
  const std::string input = file_with("#1=X(" + data + ");");
  auto model = parse(bytes_of(input));
  ASSERT_TRUE(model) << model.error();
  const auto params = model->params(*model->entity(1));
  ASSERT_EQ(params.size(), std::size(reals) + std::size(integers));
  size_t k = 0;
  for (const char* r : reals) {
    const Value& v = params[k++];
    ASSERT_EQ(v.kind, ValueKind::Real) << r;
    const double expected = std::strtod(r, nullptr);
    EXPECT_EQ(std::memcmp(&v.real, &expected, 8), 0) << r << " read as " << v.real;
  }
  for (const char* i : integers) {
    const Value& v = params[k++];
    ASSERT_EQ(v.kind, ValueKind::Integer) << i;
    EXPECT_EQ(v.integer, std::strtoll(i, nullptr, 10)) << i;
  }
}

}  // namespace
}  // namespace quarnix::spf
