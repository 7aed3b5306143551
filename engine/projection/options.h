// Options of a plan projection: the strict reader of the options text, the
// validation that follows it, and the echo the manifest writes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/json_writer.h"
#include "common/result.h"

namespace quarnix::projection {

// The nine options, all required, in their wire order. Heights are in
// millimetres relative to the storey elevation.
struct PlanProjectionOpts {
  uint32_t version = 0;
  int64_t cut_height_mm = 0;
  int64_t cut_band_mm = 0;    // thickness of the band around the cut plane
  int64_t view_below_mm = 0;  // lower end of the view range
  int64_t view_above_mm = 0;  // upper end of the view range
  int64_t tolerance_mm = 0;   // checked and echoed, no other effect yet
  std::string hidden_lines;
  bool include_mep = false;  // draw pipe, duct, cable-carrier and flow segments
  std::string mep_representation;
};

// Reads the options text: one JSON value, either an object with exactly the
// nine keys (any order) or an array of the nine values in wire order. There
// are no defaults. Unknown, missing and repeated keys, and values of the
// wrong type or out of their type's range, are refused. The failure text is
// "invalid projection options: " and a description of the problem ending in
// the line and column where reading stopped, e.g. "invalid projection
// options: missing field `version` at line 1, column 2".
Result<PlanProjectionOpts> read_projection_options(std::string_view text);

// The value checks, in a fixed order; the first failing one gives its
// message ("unsupported projection version 2", "tolerance_mm must be in
// 1..=50", ...).
Status validate_projection_options(const PlanProjectionOpts& opts);

// Writes the options as a JSON object in wire order.
void write_options(JsonWriter& w, const PlanProjectionOpts& opts);

// `text` in double quotes with quotation marks, backslashes and control
// characters escaped by a backslash: "dashed" -> "\"dashed\"", a newline
// -> \n, other control characters -> \u{1b}. How option texts appear inside
// messages.
std::string quoted_text(std::string_view text);

}  // namespace quarnix::projection
