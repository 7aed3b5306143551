// quarnix: the engine as a command-line tool, for headless use and benchmarks.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "api/engine.h"
#include "cli/commands.h"
#include "cli/file_io.h"
#include "common/json_writer.h"
#include "interpret/plan.h"
#include "spf/parser.h"

namespace quarnix::cli {
namespace {

constexpr const char* kUsage =
    "usage: quarnix manifest FILE\n"
    "       quarnix stats FILE\n"
    "       quarnix products FILE\n"
    "       quarnix bench FILE [--repeat N]\n";

int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// Opens a session over the file, or prints why not and returns 0.
uint32_t open_session(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!read_file(path, bytes)) return 0;
  auto handle = api::open_ifc(bytes);
  if (!handle) {
    std::fprintf(stderr, "%s\n", handle.error().c_str());
    return 0;
  }
  return *handle;
}

int print_result(const Result<std::string>& text) {
  if (!text) {
    std::fprintf(stderr, "%s\n", text.error().c_str());
    return 1;
  }
  std::fwrite(text->data(), 1, text->size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}

int run_manifest(const std::string& path) {
  const uint32_t handle = open_session(path);
  if (!handle) return 1;
  return print_result(api::mesh_manifest(handle));
}

int run_stats(const std::string& path) {
  const uint32_t handle = open_session(path);
  if (!handle) return 1;
  return print_result(api::mesh_session_stats(handle));
}

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// Times each stage of an open separately, `repeat` times, and prints the
// medians as JSON (milliseconds).
int run_bench(const std::string& path, int repeat) {
  std::vector<double> read_ms, parse_ms, plan_ms;
  uint64_t input_bytes = 0, model_bytes = 0;
  for (int r = 0; r < repeat; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    std::vector<uint8_t> bytes;
    if (!read_file(path, bytes)) return 1;
    read_ms.push_back(ms_since(t0));
    input_bytes = bytes.size();

    t0 = std::chrono::steady_clock::now();
    auto model = spf::parse(bytes);
    parse_ms.push_back(ms_since(t0));
    if (!model) {
      std::fprintf(stderr, "%s\n",
                   error_envelope("mesh buffer parse error: " + model.error()).c_str());
      return 1;
    }
    model_bytes = model->reserved_bytes();
    std::vector<uint8_t>().swap(bytes);

    t0 = std::chrono::steady_clock::now();
    auto plan = interpret::plan_model(*model);
    plan_ms.push_back(ms_since(t0));
    if (!plan) {
      std::fprintf(stderr, "%s\n",
                   error_envelope("mesh buffer parse error: " + plan.error()).c_str());
      return 1;
    }
  }
  const double parse = median(parse_ms);
  JsonWriter w;
  w.begin_object()
      .key("file").string(path)
      .key("input_bytes").uinteger(input_bytes)
      .key("repeat").integer(repeat)
      .key("read_ms").number(median(read_ms))
      .key("parse_ms").number(parse)
      .key("plan_ms").number(median(plan_ms))
      .key("open_ms").number(parse + median(plan_ms))
      .key("parse_mb_per_s").number(parse > 0 ? input_bytes / 1e6 / (parse / 1e3) : 0.0)
      .key("model_reserved_bytes").uinteger(model_bytes)
      .end_object();
  std::printf("%s\n", w.str().c_str());
  return 0;
}

}  // namespace
}  // namespace quarnix::cli

int main(int argc, char** argv) {
  using namespace quarnix::cli;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 2) return usage();
  const std::string& command = args[0];
  const std::string& file = args[1];
  if (command == "manifest" && args.size() == 2) return run_manifest(file);
  if (command == "stats" && args.size() == 2) return run_stats(file);
  if (command == "products" && args.size() == 2) return run_products(file);
  if (command == "bench") {
    int repeat = 1;
    if (args.size() == 4 && args[2] == "--repeat") {
      repeat = std::atoi(args[3].c_str());
      if (repeat < 1) return usage();
    } else if (args.size() != 2) {
      return usage();
    }
    return run_bench(file, repeat);
  }
  return usage();
}
