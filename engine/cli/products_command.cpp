// `quarnix products FILE`: every planned product, one JSON object per line,
// in instance index order. The tool to reach for when an element is missing
// or misplaced: it shows what the planning pass made of each product.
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
  for (const interpret::PlannedProduct& product : plan->products) {
    out += product_line(*model, *plan, product);
    out += '\n';
    if (out.size() >= (1u << 16)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace quarnix::cli
