// `quarnix products FILE`: every planned product, one JSON object per line,
// in instance index order. A product left undrawn for passing a work budget
// gets a line too, in #id order among the others: the same keys with
// "instance_index" null, zero counts, "bbox_mm" null and "cut" "none", then
// "over_budget": true, and "over_file_budget": true when the whole file's
// allowance was what ran out. A product that drew nothing for its kinds of
// items or its nesting gets the same keys with "left_out" saying which.
// Drawn products' lines have no "over_budget" key. A drawn product with a
// boolean tree nested deeper than the mesher follows ends with
// "over_depth": true; one drawn without some of its items adds
// "unsupported_items" (how many were met) and "past_depth": true when
// mapped items or CSG trees were cut off (other lines have no such keys). The tool to
// reach for when an element is missing or misplaced: it shows what the
// planning pass made of each product.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/file_io.h"
#include "common/json_writer.h"
#include "interpret/plan.h"
#include "spf/parser.h"

namespace quarnix::cli {
namespace {

// "none": nothing to cut; "cut": every opening and boolean result cut (an
// opening that does not reach the body has nothing to cut);
// "partial" or "uncut": some or all drawn uncut; "over_budget": some cut
// given up for its cost.
std::string_view cut_status(const geometry::CutReport& cuts) {
  if (cuts.over_budget) return "over_budget";
  uint64_t asked = uint64_t{cuts.openings} + cuts.booleans;
  uint64_t made = uint64_t{cuts.openings_cut} + cuts.openings_apart + cuts.booleans_cut;
  if (asked == 0) return "none";
  if (made == asked) return "cut";
  return made == 0 ? "uncut" : "partial";
}

// The keys every undrawn product's line starts with: no instance index, zero
// counts, no box, nothing cut. The caller adds why and closes the object.
void undrawn_keys(JsonWriter& json, const spf::SpfModel& model, uint64_t instance_id,
                  const std::string& identity, int64_t storey_level, uint64_t vertex_estimate) {
  const spf::Entity* entity = model.entity(instance_id);
  json.begin_object();
  json.key("instance_index").null();
  json.key("express_id").uinteger(instance_id);
  json.key("type").string(entity ? model.type_name(*entity) : std::string_view());
  json.key("identity").string(identity);
  json.key("storey_level").integer(storey_level);
  json.key("vertex_count").uinteger(0);
  json.key("index_count").uinteger(0);
  json.key("bbox_mm").null();
  json.key("est_vertex_count").uinteger(vertex_estimate);
  json.key("openings").uinteger(0);
  json.key("openings_cut").uinteger(0);
  json.key("openings_apart").uinteger(0);
  json.key("booleans").uinteger(0);
  json.key("booleans_cut").uinteger(0);
  json.key("cut").string("none");
}

std::string over_budget_line(const spf::SpfModel& model,
                             const interpret::OverBudgetProduct& product) {
  JsonWriter json;
  undrawn_keys(json, model, product.instance_id, product.identity, product.storey_level, product.vertex_estimate);
  json.key("over_budget").boolean(true);
  if (product.file_budget) json.key("over_file_budget").boolean(true);
  json.end_object();
  return json.take();
}

// A product that drew nothing for its kinds of items or its nesting: the
// over-budget line's keys, with "left_out" saying why instead.
std::string left_out_line(const spf::SpfModel& model, const interpret::LeftOutProduct& product) {
  const spf::Entity* entity = model.entity(product.instance_id);
  JsonWriter json;
  undrawn_keys(json, model, product.instance_id, product.identity, product.storey_level,
               entity ? interpret::product_vertex_estimate(model, *entity) : 0);
  json.key("left_out").string(product.past_depth ? "past_depth" : "unsupported_items");
  json.end_object();
  return json.take();
}

std::string product_line(const spf::SpfModel& model, const interpret::MeshPlan& plan,
                         const interpret::PlannedProduct& product) {
  const spf::Entity* entity = model.entity(product.instance_id);
  JsonWriter json;
  json.begin_object();
  json.key("instance_index").uinteger(product.instance_index);
  json.key("express_id").uinteger(product.instance_id);
  json.key("type").string(entity ? model.type_name(*entity) : std::string_view());
  json.key("identity").string(plan.guid_table[product.instance_index]);
  json.key("storey_level").integer(product.storey_level);
  json.key("vertex_count").uinteger(product.vertex_count);
  json.key("index_count").uinteger(product.index_count);
  json.key("bbox_mm");
  if (product.bounding_box) {
    json.begin_array();
    for (double v : *product.bounding_box) json.number(v);
    json.end_array();
  } else {
    json.null();
  }
  json.key("est_vertex_count").uinteger(product.vertex_estimate);
  const geometry::CutReport& cuts = product.cuts;
  json.key("openings").uinteger(cuts.openings);
  json.key("openings_cut").uinteger(cuts.openings_cut);
  json.key("openings_apart").uinteger(cuts.openings_apart);
  json.key("booleans").uinteger(cuts.booleans);
  json.key("booleans_cut").uinteger(cuts.booleans_cut);
  json.key("cut").string(cut_status(cuts));
  if (cuts.over_depth) json.key("over_depth").boolean(true);
  if (product.unsupported_items > 0) json.key("unsupported_items").uinteger(product.unsupported_items);
  if (product.past_depth) json.key("past_depth").boolean(true);
  json.end_object();
  return json.take();
}

int print_failure(const std::string& message) {
  const std::string envelope = error_envelope("mesh buffer parse error: " + message);
  std::fprintf(stderr, "%s\n", envelope.c_str());
  return 1;
}

}  // namespace

int run_products(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!read_file(path, bytes)) return 1;
  const auto model = spf::parse(bytes);
  if (!model) return print_failure(model.error());
  const auto plan = interpret::plan_model(*model);
  if (!plan) return print_failure(plan.error());

  std::string out;
  // The undrawn products, both lists in #id order, go between the drawn
  // ones where their ids fall.
  const std::vector<interpret::OverBudgetProduct>& over = plan->over_budget;
  const std::vector<interpret::LeftOutProduct>& left = plan->left_out;
  size_t next_over = 0, next_left = 0;
  auto flush_over = [&](uint64_t before_id) {
    while (true) {
      const uint64_t o = next_over < over.size() ? over[next_over].instance_id : UINT64_MAX;
      const uint64_t l = next_left < left.size() ? left[next_left].instance_id : UINT64_MAX;
      if (std::min(o, l) >= before_id || std::min(o, l) == UINT64_MAX) return;
      out += o < l ? over_budget_line(*model, over[next_over++]) : left_out_line(*model, left[next_left++]);
      out += '\n';
    }
  };
  for (const interpret::PlannedProduct& product : plan->products) {
    flush_over(product.instance_id);
    out += product_line(*model, *plan, product);
    out += '\n';
    if (out.size() >= (1u << 16)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  flush_over(UINT64_MAX);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace quarnix::cli
