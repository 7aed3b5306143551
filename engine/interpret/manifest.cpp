/*
 * Turns a finished plan into its manifest JSON. manifest_json first computes one whole-number box
 * per chunk from the product boxes and joins those into the model's box, and only then starts
 * writing, because the model box precedes the chunk list in the output. The boxes match
 * plan.chunks by position, so one index serves both. The plan is only read, and nothing is kept
 * between calls.
 */
#include <cmath>
#include <limits>

#include "common/capacity.h"
#include "common/json_writer.h"
#include "interpret/plan.h"

namespace quarnix::interpret {
namespace {

using IntBox = std::array<int64_t, 6>;

// floor/ceil result to i64, saturating at the type's limits.
int64_t to_i64_saturating(double value) {
  // 2^63 is exact as a double while the largest int64_t is not, hence the >= below. Converting an
  // out-of-range double is undefined in C++, so both ends are clamped first. NaN passes both
  // tests, so the caller must replace it beforehand, as chunk_box does.
  constexpr double two_63 = 9223372036854775808.0;
  if (value >= two_63) return std::numeric_limits<int64_t>::max();
  if (value < -two_63) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

// The chunk's box from its products' boxes: non-finite components (no box
// at all, or an infinity) become 0, minima are rounded down, maxima up.
IntBox chunk_box(const MeshPlan& plan, const PlannedChunk& chunk) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  // Starts inside out, so that the first finite box met replaces it.
  BoundingBox box{inf, inf, inf, -inf, -inf, -inf};
  for (uint32_t index : chunk.instance_indices) {
    const auto& product_box = plan.products[index].bounding_box;
    if (!product_box) continue;
    for (size_t axis = 0; axis < 3; ++axis) {
      if ((*product_box)[axis] < box[axis]) box[axis] = (*product_box)[axis];
      if ((*product_box)[axis + 3] > box[axis + 3]) box[axis + 3] = (*product_box)[axis + 3];
    }
  }
  IntBox out{};
  for (size_t i = 0; i < 6; ++i) {
    const double v = std::isfinite(box[i]) ? box[i] : 0.0;
    // Rounding outwards keeps the real extent covered: -0.4 to 2.1 becomes -1 to 3.
    out[i] = to_i64_saturating(i < 3 ? std::floor(v) : std::ceil(v));
  }
  return out;
}

void write_box(JsonWriter& json, const IntBox& box) {
  json.begin_array();
  for (int64_t v : box) json.integer(v);
  json.end_array();
}

void write_optional_string(JsonWriter& json, const std::optional<std::string>& text) {
  if (text) {
    json.string(*text);
  } else {
    json.null();
  }
}

void write_georef(JsonWriter& json, const Georef& georef) {
  json.begin_object();
  json.key("has_map_conversion").boolean(georef.has_map_conversion);
  json.key("eastings").number(georef.eastings);
  json.key("northings").number(georef.northings);
  json.key("orthogonal_height").number(georef.orthogonal_height);
  json.key("x_axis_abscissa").number(georef.x_axis_abscissa);
  json.key("x_axis_ordinate").number(georef.x_axis_ordinate);
  json.key("scale").number(georef.scale);
  json.key("crs_name");
  write_optional_string(json, georef.crs_name);
  json.key("crs_vertical");
  write_optional_string(json, georef.crs_vertical);
  json.key("crs_description");
  write_optional_string(json, georef.crs_description);
  json.end_object();
}

}  // namespace

std::string manifest_json(const MeshPlan& plan) {
  std::vector<IntBox> boxes;
  boxes.reserve(plan.chunks.size());
  for (const PlannedChunk& chunk : plan.chunks) boxes.push_back(chunk_box(plan, chunk));

  IntBox model_box{};
  for (size_t c = 0; c < boxes.size(); ++c) {
    for (size_t axis = 0; axis < 3; ++axis) {
      // Seeded from the first chunk, since starting from the zeros would pull the origin in:
      // minima 500 and 800 must give 500, not 0. Without chunks the zeros stay.
      model_box[axis] = c == 0 ? boxes[c][axis] : std::min(model_box[axis], boxes[c][axis]);
      model_box[axis + 3] =
          c == 0 ? boxes[c][axis + 3] : std::max(model_box[axis + 3], boxes[c][axis + 3]);
    }
  }

  JsonWriter json;
  json.begin_object();
  json.key("manifest_version").integer(1);
  json.key("units").string("mm");
  json.key("determinism").string("stable");
  json.key("model_bbox_mm");
  write_box(json, model_box);
  json.key("georef");
  write_georef(json, plan.georef);
  json.key("chunks").begin_array();
  for (size_t c = 0; c < plan.chunks.size(); ++c) {
    const PlannedChunk& chunk = plan.chunks[c];
    uint64_t estimate = 0;
    for (uint32_t index : chunk.instance_indices)
      estimate = saturating_add(estimate, plan.products[index].vertex_estimate);
    // Levels count from 1 and names are stored from 0: with three names, level 3 reads entry 2 and
    // level 4 is written as null. Testing for at least 1 first keeps a negative level from
    // becoming a huge unsigned number in the cast.
    const bool named = chunk.storey_level >= 1 &&
                       static_cast<uint64_t>(chunk.storey_level) <= plan.storey_names.size();

    json.begin_object();
    json.key("chunk_id").uinteger(chunk.chunk_id);
    json.key("storey_level").integer(chunk.storey_level);
    json.key("storey_name");
    write_optional_string(json, named ? plan.storey_names[chunk.storey_level - 1] : std::nullopt);
    json.key("bbox_mm");
    write_box(json, boxes[c]);
    json.key("element_count").uinteger(chunk.instance_indices.size());
    json.key("est_vertex_count").uinteger(estimate);
    json.end_object();
  }
  json.end_array();
  json.end_object();
  return json.take();
}

}  // namespace quarnix::interpret
