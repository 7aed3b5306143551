/*
 * Pins the exact text of the JSON helpers, byte for byte: number layout, string escapes, the error
 * envelope and the writer's commas. The expected strings serve as the specification, so a change
 * in layout that still parses as the same JSON fails here too.
 */
#include "common/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quarnix {
namespace {

TEST(FormatDouble, ShortestRoundTripLayout) {
  // The table has values on both sides of each change of layout: 1e15 stays plain and 1e16 takes
  // an exponent, just as 0.00001 stays plain and 0.000001 does not.
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {1.0, "1.0"},
      {0.5, "0.5"},
      {1e21, "1e21"},
      {1e-7, "1e-7"},
      {729013348.8297004, "729013348.8297004"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {-1.5, "-1.5"},
      {100.0, "100.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {123456789012345680.0, "1.2345678901234568e17"},
      {0.001, "0.001"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1.25e-5, "0.0000125"},
      {1.25e-6, "1.25e-6"},
      {0.1 + 0.2, "0.30000000000000004"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {3000.0, "3000.0"},
      {-21000.0, "-21000.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_double(c.value), c.text) << c.text;
}

TEST(FormatDouble, NonFiniteIsNull) {
  EXPECT_EQ(format_double(std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(format_double(-std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(format_double(std::nan("")), "null");
}

TEST(JsonString, MinimalEscapes) {
  EXPECT_EQ(json_string("plain"), "\"plain\"");
  EXPECT_EQ(json_string("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(json_string("\n\r\t\b\f"), "\"\\n\\r\\t\\b\\f\"");
  // 0x1f is the last byte escaped by number; 0x7f passes through as it is.
  EXPECT_EQ(json_string(std::string("\x01\x1f\x7f", 3)), "\"\\u0001\\u001f\x7f\"");
  // The explicit length matters: built from the pointer alone, the string would end at the null
  // byte and be empty.
  EXPECT_EQ(json_string(std::string("\0", 1)), "\"\\u0000\"");
  EXPECT_EQ(json_string("é/日本"), "\"é/日本\"");
}

TEST(ErrorEnvelope, BlankAfterColonAndEscapedMessage) {
  EXPECT_EQ(error_envelope("unknown or stale handle 0"),
            "{\"error\": \"unknown or stale handle 0\"}");
  EXPECT_EQ(error_envelope("unexpected character '\"' at byte 3"),
            "{\"error\": \"unexpected character '\\\"' at byte 3\"}");
}

TEST(JsonWriter, CommasAndNesting) {
  JsonWriter w;
  w.begin_object()
      .key("a").integer(-1)
      .key("b").begin_array().uinteger(1).number(0.5).null().boolean(true).end_array()
      .key("c").begin_object().end_object()
      .key("d").string("x")
      .key("e").raw("[1,2]")
      .end_object();
  // The empty object must still count as a member, so that "d" gets its comma.
  EXPECT_EQ(w.str(), "{\"a\":-1,\"b\":[1,0.5,null,true],\"c\":{},\"d\":\"x\",\"e\":[1,2]}");
}

}  // namespace
}  // namespace quarnix
