// Element information and spatial tree figures: the one-off cost of the
// relationship indexes, their memory, the tree, and one element_info call
// per drawn instance (median and worst).
//
//   info_bench [FILE...]    (default: the office sample of fixtures/)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "api/engine.h"
#include "common/json_writer.h"
#include "interpret/relation_index.h"
#include "spf/parser.h"

namespace {

using namespace quarnix;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Returns 1 for a file that is unreadable, empty or does not parse or open, and 0 after printing
// one JSON line.
int run(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  if (bytes.empty()) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return 1;
  }

  // The indexes on their own, over a parsed model.
  auto model = spf::parse(bytes);
  if (!model) {
    std::fprintf(stderr, "%s\n", model.error().c_str());
    return 1;
  }
  // Timed over an already parsed model, so the figure holds neither the parsing nor the work of
  // opening the handle below.
  auto t = Clock::now();
  const interpret::RelationIndex standalone = interpret::RelationIndex::build(*model);
  const double index_ms = ms_since(t);

  t = Clock::now();
  auto handle = api::open_ifc(bytes);
  const double open_ms = ms_since(t);
  if (!handle) {
    std::fprintf(stderr, "%s\n", handle.error().c_str());
    return 1;
  }
  t = Clock::now();
  auto tree = api::spatial_tree(*handle);  // builds the indexes first
  const double first_tree_ms = ms_since(t);
  // The same handle again, so this figure leaves out the index build that the first call paid for.
  t = Clock::now();
  tree = api::spatial_tree(*handle);
  const double tree_ms = ms_since(t);

  std::vector<double> calls;
  uint64_t info_bytes = 0;
  // No instance count is asked for: the index runs up from 0 until element_info fails. The failed
  // call breaks out before push_back, so its time enters no figure.
  for (uint32_t i = 0;; ++i) {
    t = Clock::now();
    auto info = api::element_info(*handle, i);
    const double ms = ms_since(t);
    if (!info) break;
    calls.push_back(ms);
    info_bytes += info->size();
  }
  // Ascending order puts the worst call at the back and the median at size / 2. With 5 calls that
  // is index 2, the true middle; with 4 it is also index 2, the upper of the two middle values.
  std::sort(calls.begin(), calls.end());

  JsonWriter w;
  w.begin_object()
      .key("file").string(path)
      .key("open_ms").number(open_ms)
      .key("index_build_ms").number(index_ms)
      .key("index_bytes").uinteger(api::relation_index_bytes(*handle))
      .key("model_reserved_bytes").uinteger(model->reserved_bytes())
      .key("first_tree_ms").number(first_tree_ms)
      .key("tree_ms").number(tree_ms)
      .key("tree_bytes").uinteger(tree ? tree->size() : 0)
      .key("instances").uinteger(calls.size())
      .key("info_median_ms").number(calls.empty() ? 0.0 : calls[calls.size() / 2])
      .key("info_worst_ms").number(calls.empty() ? 0.0 : calls.back())
      .key("info_mean_bytes").uinteger(calls.empty() ? 0 : info_bytes / calls.size())
      .end_object();
  std::printf("%s\n", w.str().c_str());
  // Closed only now, since relation_index_bytes above still needs the handle.
  api::close_ifc(*handle);
  (void)standalone;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files(argv + 1, argv + argc);
  if (files.empty()) files.push_back(std::string(QUARNIX_SOURCE_DIR) + "/fixtures/synthetic-office-10018p-16s.ifc");
  int status = 0;
  // The statuses are ORed, so one bad file makes the exit code 1 while the files after it are
  // still measured.
  for (const std::string& file : files) status |= run(file);
  return status;
}
