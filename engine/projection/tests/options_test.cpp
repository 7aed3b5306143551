/*
 * Feeds option texts to read_projection_options and the resulting PlanProjectionOpts to
 * validate_projection_options, and compares values and complete error messages. Reading settles
 * syntax, field names, types and integer widths, while validation judges whether the values are
 * supported and fit together, so a text can read well and still be refused later. Many refused
 * texts come from one valid text by a single replacement, and the validation rows from one valid
 * struct by a small change. The expected columns are counted in that text, so editing it moves
 * them.
 */
#include "projection/options.h"

#include <gtest/gtest.h>

#include <string>

namespace quarnix::projection {
namespace {

// The text is 186 characters long and has no spaces, and the expected columns rely on that: an
// appended x is refused at column 187, and cutting out the 12 characters of the version field
// leaves the closing brace at column 174.
const std::string kValidObject =
    R"({"version":1,"cut_height_mm":1200,"cut_band_mm":100,"view_below_mm":-500,"view_above_mm":3000,)"
    R"("tolerance_mm":5,"hidden_lines":"none","include_mep":true,"mep_representation":"centerline"})";

TEST(ProjectionOptions, ObjectAndArrayReadAlike) {
  // White space around the value, here a space and line break before and a tab after, must not
  // count as trailing content.
  const auto object = read_projection_options(" \n" + kValidObject + "\t");
  ASSERT_TRUE(object.ok()) << object.error();
  // The array names no fields, so its nine values are taken by position, in the same order in
  // which write_options writes the fields.
  const auto array = read_projection_options(R"([1,1200,100,-500,3000,5,"none",true,"centerline"])");
  ASSERT_TRUE(array.ok()) << array.error();
  for (const PlanProjectionOpts* o : {&*object, &*array}) {
    EXPECT_EQ(o->version, 1u);
    EXPECT_EQ(o->cut_height_mm, 1200);
    EXPECT_EQ(o->cut_band_mm, 100);
    EXPECT_EQ(o->view_below_mm, -500);
    EXPECT_EQ(o->view_above_mm, 3000);
    EXPECT_EQ(o->tolerance_mm, 5);
    EXPECT_EQ(o->hidden_lines, "none");
    EXPECT_TRUE(o->include_mep);
    EXPECT_EQ(o->mep_representation, "centerline");
  }
  // Keys in any order; the echo is always in wire order.
  const auto shuffled = read_projection_options(
      R"({"mep_representation":"x","include_mep":false,"hidden_lines":"none","tolerance_mm":50,)"
      R"("view_above_mm":9,"view_below_mm":-9223372036854775808,"cut_band_mm":0,"cut_height_mm":0,"version":4294967295})");
  // Reading checks the width of a number, not its meaning: 4294967295 is the largest u32 and
  // -9223372036854775808 the smallest i64, and both must come back unchanged in the echo.
  ASSERT_TRUE(shuffled.ok()) << shuffled.error();
  JsonWriter w;
  write_options(w, *shuffled);
  EXPECT_EQ(w.str(),
            R"({"version":4294967295,"cut_height_mm":0,"cut_band_mm":0,"view_below_mm":-9223372036854775808,)"
            R"("view_above_mm":9,"tolerance_mm":50,"hidden_lines":"none","include_mep":false,"mep_representation":"x"})");
}

// Replaces the first occurrence of `from` in the valid options.
std::string with(const std::string& from, const std::string& to) {
  // The text in `from` must occur in the valid options. Otherwise find returns npos and replace
  // throws std::out_of_range.
  std::string s = kValidObject;
  s.replace(s.find(from), from.size(), to);
  return s;
}

TEST(ProjectionOptions, RefusedTextsNameTheProblemAndWhere) {
  struct Case {
    std::string text;
    std::string message;  // the whole message after the prefix
  };
  // The columns show how far the text was consumed when the problem was noticed. A faulty string
  // is reported at its closing quote: "1" fills columns 12 to 14, giving 14. A number ends at the
  // character after it, so -1 in columns 12 and 13 also gives 14. Unknown and duplicate keys point
  // to the closing quote of the key, missing fields and wrong array lengths to the closing
  // bracket.
  const Case cases[] = {
      {"", "parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; "
           "expected '[', '{', or a literal"},
      {"  \n ", "parse error at line 2, column 2: syntax error while parsing value - unexpected end of input; "
                "expected '[', '{', or a literal"},
      {"{}", "missing field `version` at line 1, column 2"},
      {with("\"version\":1,", ""), "missing field `version` at line 1, column 174"},
      {with("\"version\":1,", "\"version\":1,\"foo\":2,"),
       "unknown field `foo`, expected one of `version`, `cut_height_mm`, `cut_band_mm`, `view_below_mm`, "
       "`view_above_mm`, `tolerance_mm`, `hidden_lines`, `include_mep`, `mep_representation` at line 1, column 18"},
      {with("\"version\":1,", "\"version\":1,\"version\":1,"), "duplicate field `version` at line 1, column 22"},
      {with("\"version\":1", "\"version\":\"1\""), "invalid type: string \"1\", expected u32 for `version` at line 1, column 14"},
      {with("\"version\":1", "\"version\":-1"), "invalid value: integer `-1`, expected u32 for `version` at line 1, column 14"},
      {with("\"version\":1", "\"version\":4294967296"),
       "invalid value: integer `4294967296`, expected u32 for `version` at line 1, column 22"},
      {with("1200", "1200.0"), "invalid type: floating point `1200.0`, expected i64 for `cut_height_mm` at line 1, column 36"},
      {with("1200", "9223372036854775808"),
       "invalid value: integer `9223372036854775808`, expected i64 for `cut_height_mm` at line 1, column 49"},
      {with("1200", "[1200]"), "invalid type: array, expected i64 for `cut_height_mm` at line 1, column 30"},
      {with("true", "1"), "invalid type: integer `1`, expected a boolean for `include_mep` at line 1, column 149"},
      {with("\"none\"", "null"), "invalid type: null, expected a string for `hidden_lines` at line 1, column 130"},
      {R"([1,1200,100,-500,3000,5,"none",true])", "missing field `mep_representation` at line 1, column 36"},
      {R"([1,1200,100,-500,3000,5,"none",true,"centerline",0])",
       "invalid length 10, expected an array of 9 options at line 1, column 51"},
      {"7", "invalid type: integer `7`, expected an options object or array at line 1, column 1"},
      {kValidObject + "x", "parse error at line 1, column 187: syntax error while parsing value - invalid literal; "
                          "last read: '\"centerline\"}x'; expected end of input"},
  };
  for (const Case& c : cases) {
    const auto r = read_projection_options(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), "invalid projection options: " + c.message) << c.text;
  }
}

TEST(ProjectionOptions, ValidationRowsInTheirOrder) {
  // The base must pass on its own, otherwise a row below could be refused for a reason other than
  // its own change.
  PlanProjectionOpts base = *read_projection_options(kValidObject);
  ASSERT_TRUE(validate_projection_options(base).ok());
  struct Case {
    void (*change)(PlanProjectionOpts&);
    const char* message;  // nullptr: accepted
  };
  const Case cases[] = {
      {[](PlanProjectionOpts& o) { o.version = 2; }, "unsupported projection version 2"},
      {[](PlanProjectionOpts& o) { o.hidden_lines = "dashed"; },
       R"(hidden_lines "dashed" is not supported in v1 (only "none"))"},
      {[](PlanProjectionOpts& o) { o.hidden_lines = "a\"b\\c\nd\x1b"; },
       R"(hidden_lines "a\"b\\c\nd\u{1b}" is not supported in v1 (only "none"))"},
      {[](PlanProjectionOpts& o) { o.mep_representation = "solid"; },
       R"(mep_representation "solid" is not supported in v1 (only "centerline"))"},
      {[](PlanProjectionOpts& o) { o.include_mep = false, o.mep_representation = "solid"; }, nullptr},
      {[](PlanProjectionOpts& o) { o.cut_band_mm = -1; }, "cut_band_mm must be >= 0"},
      {[](PlanProjectionOpts& o) { o.tolerance_mm = 0; }, "tolerance_mm must be in 1..=50"},
      {[](PlanProjectionOpts& o) { o.tolerance_mm = 51; }, "tolerance_mm must be in 1..=50"},
      {[](PlanProjectionOpts& o) { o.tolerance_mm = 1; }, nullptr},
      {[](PlanProjectionOpts& o) { o.tolerance_mm = 50; }, nullptr},
      {[](PlanProjectionOpts& o) { o.view_below_mm = 3001; }, "view_below_mm must be <= view_above_mm"},
      {[](PlanProjectionOpts& o) { o.cut_height_mm = 3001; },
       "cut_height_mm must be within [view_below_mm, view_above_mm]"},
      {[](PlanProjectionOpts& o) { o.cut_height_mm = -501; },
       "cut_height_mm must be within [view_below_mm, view_above_mm]"},
      {[](PlanProjectionOpts& o) { o.cut_height_mm = -500; }, nullptr},
      {[](PlanProjectionOpts& o) { o.cut_height_mm = 3000; }, nullptr},
      // The first failing row decides.
      {[](PlanProjectionOpts& o) { o.version = 2, o.tolerance_mm = 0; }, "unsupported projection version 2"},
      {[](PlanProjectionOpts& o) { o.tolerance_mm = 0, o.cut_band_mm = -1, o.view_below_mm = 4000; },
       "cut_band_mm must be >= 0"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // A fresh copy for each row keeps one change from leaking into the next.
    PlanProjectionOpts o = base;
    cases[i].change(o);
    const Status s = validate_projection_options(o);
    if (cases[i].message) {
      EXPECT_EQ(s.error(), cases[i].message) << "case " << i;
    } else {
      EXPECT_TRUE(s.ok()) << "case " << i << ": " << s.error();
    }
  }
}

}  // namespace
}  // namespace quarnix::projection
