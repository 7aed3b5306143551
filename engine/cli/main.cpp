// quarnix: the engine as a command-line tool, for headless use and benchmarks.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "api/engine.h"
#include "cli/commands.h"
#include "cli/file_io.h"
#include "common/json_writer.h"
#include "common/progress.h"
#include "interpret/mesh_cache.h"
#include "interpret/plan.h"
#include "spf/parser.h"
#include "stream/one_shot_buffer.h"

namespace quarnix::cli {

bool parse_u32(const std::string& text, uint32_t& out) {
  if (text.empty() || text.size() > 10) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value > UINT32_MAX) return false;
  out = static_cast<uint32_t>(value);
  return true;
}

namespace {

constexpr const char* kUsage =
    "usage: quarnix manifest FILE [--progress]\n"
    "       quarnix stats FILE [--chunks] [--progress]\n"
    "       quarnix products FILE\n"
    "       quarnix chunk FILE CHUNK_ID [--lean] [--blob OUT]\n"
    "       quarnix guid-table FILE\n"
    "       quarnix buffer FILE [--options JSON] [--blob OUT]\n"
    "       quarnix bench FILE [--repeat N]\n"
    "       quarnix projection FILE OPTIONS_JSON [CHUNK_ID [--blob OUT]]\n"
    "       quarnix info FILE INDEX|--all\n"
    "       quarnix tree FILE\n"
    "       quarnix styles FILE CHUNK_ID\n";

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

// Requests every chunk of the manifest once, in id order, so the statistics
// show the chunk counters as a viewer's full load leaves them.
// True when the call worked; otherwise prints its error.
template <class T>
bool reported(const Result<T>& result) {
  if (result) return true;
  std::fprintf(stderr, "%s\n", result.error().c_str());
  return false;
}

bool request_every_chunk(uint32_t handle, uint32_t chunk_count) {
  for (uint32_t id = 0; id < chunk_count; ++id) {
    if (!reported(api::mesh_chunk(handle, id))) return false;
  }
  return true;
}

// What a viewer asks for per chunk: the chunk without the identity table,
// and its colours.
bool request_every_lean_chunk(uint32_t handle, uint32_t chunk_count) {
  for (uint32_t id = 0; id < chunk_count; ++id) {
    if (!reported(api::mesh_chunk_lean(handle, id)) || !reported(api::mesh_chunk_styles(handle, id)))
      return false;
  }
  return true;
}

// Number of chunks in a manifest text (its "chunk_id" keys).
uint32_t chunk_count(const std::string& manifest) {
  uint32_t count = 0;
  for (size_t at = manifest.find("\"chunk_id\":"); at != std::string::npos;
       at = manifest.find("\"chunk_id\":", at + 1)) {
    ++count;
  }
  return count;
}

// Number of drawn elements in a manifest text (the sum of its chunks'
// "element_count"); each has an instance index below it.
uint64_t element_count(const std::string& manifest) {
  const std::string key = "\"element_count\":";
  uint64_t count = 0;
  for (size_t at = manifest.find(key); at != std::string::npos; at = manifest.find(key, at + 1)) {
    count += std::strtoull(manifest.c_str() + at + key.size(), nullptr, 10);
  }
  return count;
}

int run_stats(const std::string& path, bool chunks) {
  const uint32_t handle = open_session(path);
  if (!handle) return 1;
  if (chunks && !request_every_chunk(handle, chunk_count(*api::mesh_manifest(handle)))) return 1;
  const Result<std::string> stats = api::mesh_session_stats(handle);
  // The figures stay one JSON line on stdout; a person reading them also
  // hears, in words, that the model is only what the file held before its cut.
  if (stats && stats->find("\"input_cut_short\":true") != std::string::npos)
    std::fprintf(stderr, "the file ends early; showing what could be read\n");
  return print_result(stats);
}

// Prints the header text and writes the blob when asked to.
int print_buffer(const Result<stream::MeshBufferResult>& result, const std::string& blob_path) {
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().c_str());
    return 1;
  }
  if (!blob_path.empty() && !write_file(blob_path, result->blob)) return 1;
  std::fwrite(result->header.data(), 1, result->header.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}

int run_chunk(const std::string& path, uint32_t chunk_id, bool lean, const std::string& blob_path) {
  const uint32_t handle = open_session(path);
  if (!handle) return 1;
  return print_buffer(lean ? api::mesh_chunk_lean(handle, chunk_id) : api::mesh_chunk(handle, chunk_id),
                      blob_path);
}

int run_guid_table(const std::string& path) {
  const uint32_t handle = open_session(path);
  if (!handle) return 1;
  return print_result(api::mesh_guid_table(handle));
}

// `--progress`: one line per reported step on stderr, e.g.
// "progress: planning 2085/417012".
void print_progress(ProgressPhase phase, uint64_t done, uint64_t total, void*) {
  std::fprintf(stderr, "progress: %s %llu/%llu\n", progress_phase_name(phase),
               static_cast<unsigned long long>(done), static_cast<unsigned long long>(total));
}

// One element's information, or (--all) every drawn element's, one per line.
int run_info(const std::string& path, const std::string& which) {
  uint32_t index = 0;
  const bool all = which == "--all";
  if (!all && !parse_u32(which, index)) return usage();
  const uint32_t handle = open_session(path);
  if (!handle) return 1;
  if (!all) return print_result(api::element_info(handle, index));
  // Every drawn element, by instance index up to the manifest's count: a
  // failing one is reported and fails the command, never ends the list as
  // if it were the last.
  const Result<std::string> manifest = api::mesh_manifest(handle);
  if (!manifest) return print_result(manifest);
  const uint64_t count = element_count(*manifest);
  int status = 0;
  for (uint64_t i = 0; i < count; ++i) {
    auto info = api::element_info(handle, static_cast<uint32_t>(i));
    if (!info) {
      std::fprintf(stderr, "%s\n", info.error().c_str());
      status = 1;
      continue;
    }
    std::fwrite(info->data(), 1, info->size(), stdout);
    std::fputc('\n', stdout);
  }
  return status;
}

int run_tree(const std::string& path) {
  const uint32_t handle = open_session(path);
  if (!handle) return 1;
  return print_result(api::spatial_tree(handle));
}

int run_styles(const std::string& path, uint32_t chunk_id) {
  const uint32_t handle = open_session(path);
  if (!handle) return 1;
  return print_result(api::mesh_chunk_styles(handle, chunk_id));
}

int run_buffer(const std::string& path, const std::string& options, const std::string& blob_path) {
  if (Status checked = stream::check_mesh_options(options); !checked) {
    std::fprintf(stderr, "%s\n", error_envelope(checked.error()).c_str());
    return 1;
  }
  std::vector<uint8_t> bytes;
  if (!read_file(path, bytes)) return 1;
  return print_buffer(api::mesh_buffer_from_ifc(bytes, options), blob_path);
}

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// The value of one numeric key of a statistics text (0 without it).
uint64_t stat_from(const std::string& stats, const std::string& name) {
  const std::string key = "\"" + name + "\":";
  const size_t at = stats.find(key);
  return at == std::string::npos ? 0 : std::strtoull(stats.c_str() + at + key.size(), nullptr, 10);
}

// One viewer's load of the bytes: open, manifest, then every chunk lean with
// its colours, in id order. Times the open and the chunks (ms); false after
// printing the failure.
struct LoadTimes {
  double open_ms = 0;
  double chunks_ms = 0;
  double cpu_ms = 0;    // processor time of the whole load, which other work on the machine disturbs less
  uint64_t reused = 0;  // chunk products served from the planning pass's meshes
};

double cpu_ms_now() { return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

bool time_viewer_load(const std::vector<uint8_t>& bytes, uint64_t mesh_cache_budget, LoadTimes& out) {
  api::set_mesh_cache_budget(mesh_cache_budget);
  const double cpu0 = cpu_ms_now();
  auto t0 = std::chrono::steady_clock::now();
  auto handle = api::open_ifc(bytes);
  api::set_mesh_cache_budget(interpret::ProductMeshCache::kDefaultBudgetBytes);
  if (!reported(handle)) return false;
  auto manifest = api::mesh_manifest(*handle);
  out.open_ms = ms_since(t0);
  bool served = reported(manifest);
  t0 = std::chrono::steady_clock::now();
  served = served && request_every_lean_chunk(*handle, chunk_count(*manifest));
  out.chunks_ms = ms_since(t0);
  out.cpu_ms = cpu_ms_now() - cpu0;
  if (served) out.reused = stat_from(*api::mesh_session_stats(*handle), "mesh_cache_reuse_count");
  api::close_ifc(*handle);
  return served;
}

// time_viewer_load in a child process that starts as a copy of this one: every
// load then meets the same memory, whatever loads ran before it (a load after
// another reuses memory that one touched, or not, depending on where the
// heap gave it back, which moves small files' figures by more than the work
// does). Falls back to timing in this process when no child can be made.
bool time_viewer_load_apart(const std::vector<uint8_t>& bytes, uint64_t mesh_cache_budget, LoadTimes& out) {
  int channel[2];
  if (pipe(channel) != 0) return time_viewer_load(bytes, mesh_cache_budget, out);
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    close(channel[0]);
    close(channel[1]);
    return time_viewer_load(bytes, mesh_cache_budget, out);
  }
  if (child == 0) {
    close(channel[0]);
    LoadTimes times;
    const bool loaded = time_viewer_load(bytes, mesh_cache_budget, times);
    const bool sent = write(channel[1], &times, sizeof times) == static_cast<ssize_t>(sizeof times);
    _exit(loaded && sent ? 0 : 1);
  }
  close(channel[1]);
  const bool received = read(channel[0], &out, sizeof out) == static_cast<ssize_t>(sizeof out);
  close(channel[0]);
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0 && received;
}

// Times each stage of an open separately, `repeat` times, and prints the
// medians as JSON (milliseconds). The chunk figures ("all_chunks_ms",
// "all_lean_chunks_with_styles_ms") mesh every chunk afresh, in a session
// that keeps no meshes from its plan; "load_ms" is a viewer's whole load
// (open, manifest, every lean chunk with its colours) as sessions run it,
// and "load_without_mesh_cache_ms" the same load meshing every chunk afresh,
// each in a child process that, like a fresh engine instance, first touches
// the memory it uses.
int run_bench(const std::string& path, int repeat) {
  std::vector<double> read_ms, parse_ms, plan_ms, chunks_ms, lean_ms;
  std::vector<double> load_ms, load_open_ms, load_chunks_ms, load_cpu_ms, uncached_load_ms, uncached_cpu_ms;
  uint64_t input_bytes = 0, model_bytes = 0, peak_chunk_bytes = 0, reused = 0;
  uint32_t chunks = 0;
  for (int r = 0; r < repeat; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    std::vector<uint8_t> bytes;
    if (!read_file(path, bytes)) return 1;
    read_ms.push_back(ms_since(t0));
    input_bytes = bytes.size();

    // Whole loads, with and without the plan's meshes kept for the chunks,
    // each from the same state of this process, holding little more than the
    // input (as a fresh engine instance would).
    LoadTimes cached, uncached;
    if (!time_viewer_load_apart(bytes, interpret::ProductMeshCache::kDefaultBudgetBytes, cached) ||
        !time_viewer_load_apart(bytes, 0, uncached))
      return 1;
    load_ms.push_back(cached.open_ms + cached.chunks_ms);
    load_open_ms.push_back(cached.open_ms);
    load_chunks_ms.push_back(cached.chunks_ms);
    load_cpu_ms.push_back(cached.cpu_ms);
    uncached_load_ms.push_back(uncached.open_ms + uncached.chunks_ms);
    uncached_cpu_ms.push_back(uncached.cpu_ms);
    reused = cached.reused;

    t0 = std::chrono::steady_clock::now();
    auto model = spf::parse(bytes);
    parse_ms.push_back(ms_since(t0));
    if (!model) {
      std::fprintf(stderr, "%s\n",
                   error_envelope("mesh buffer parse error: " + model.error()).c_str());
      return 1;
    }
    model_bytes = model->reserved_bytes();

    t0 = std::chrono::steady_clock::now();
    auto plan = interpret::plan_model(*model);
    plan_ms.push_back(ms_since(t0));
    if (!plan) {
      std::fprintf(stderr, "%s\n",
                   error_envelope("mesh buffer parse error: " + plan.error()).c_str());
      return 1;
    }

    // Serving every chunk through a session that meshes each one afresh.
    api::set_mesh_cache_budget(0);
    auto handle = api::open_ifc(bytes);
    api::set_mesh_cache_budget(interpret::ProductMeshCache::kDefaultBudgetBytes);
    std::vector<uint8_t>().swap(bytes);
    if (!handle) {
      std::fprintf(stderr, "%s\n", handle.error().c_str());
      return 1;
    }
    chunks = chunk_count(*api::mesh_manifest(*handle));
    t0 = std::chrono::steady_clock::now();
    if (!request_every_chunk(*handle, chunks)) return 1;
    chunks_ms.push_back(ms_since(t0));
    t0 = std::chrono::steady_clock::now();
    if (!request_every_lean_chunk(*handle, chunks)) return 1;
    lean_ms.push_back(ms_since(t0));
    peak_chunk_bytes = stat_from(*api::mesh_session_stats(*handle), "peak_chunk_working_bytes");
    api::close_ifc(*handle);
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
      .key("chunk_count").uinteger(chunks)
      .key("all_chunks_ms").number(median(chunks_ms))
      .key("all_lean_chunks_with_styles_ms").number(median(lean_ms))
      .key("peak_chunk_working_bytes").uinteger(peak_chunk_bytes)
      .key("load_ms").number(median(load_ms))
      .key("load_open_ms").number(median(load_open_ms))
      .key("load_chunks_ms").number(median(load_chunks_ms))
      .key("load_cpu_ms").number(median(load_cpu_ms))
      .key("load_without_mesh_cache_ms").number(median(uncached_load_ms))
      .key("load_without_mesh_cache_cpu_ms").number(median(uncached_cpu_ms))
      .key("load_mesh_cache_reuse_count").uinteger(reused)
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
  const std::string command = args[0];
  const std::string file = args[1];
  if (command == "manifest" || command == "stats") {
    bool chunks = false;
    for (size_t i = 2; i < args.size(); ++i) {
      if (args[i] == "--progress") {
        quarnix::set_progress_handler(print_progress, nullptr);
      } else if (command == "stats" && args[i] == "--chunks") {
        chunks = true;
      } else {
        return usage();
      }
    }
    return command == "manifest" ? run_manifest(file) : run_stats(file, chunks);
  }
  if (command == "guid-table" && args.size() == 2) return run_guid_table(file);
  if (command == "chunk" && args.size() >= 3) {
    uint32_t chunk_id;
    if (!parse_u32(args[2], chunk_id)) return usage();
    bool lean = false;
    std::string blob;
    for (size_t i = 3; i < args.size(); ++i) {
      if (args[i] == "--lean") {
        lean = true;
      } else if (args[i] == "--blob" && i + 1 < args.size()) {
        blob = args[++i];
      } else {
        return usage();
      }
    }
    return run_chunk(file, chunk_id, lean, blob);
  }
  if (command == "buffer") {
    std::string options, blob;
    for (size_t i = 2; i < args.size(); i += 2) {
      if (i + 1 >= args.size()) return usage();
      if (args[i] == "--options") options = args[i + 1];
      else if (args[i] == "--blob") blob = args[i + 1];
      else return usage();
    }
    return run_buffer(file, options, blob);
  }
  if (command == "styles" && args.size() == 3) {
    uint32_t chunk_id;
    if (!parse_u32(args[2], chunk_id)) return usage();
    return run_styles(file, chunk_id);
  }
  if (command == "products" && args.size() == 2) return run_products(file);
  if (command == "info" && args.size() == 3) return run_info(file, args[2]);
  if (command == "tree" && args.size() == 2) return run_tree(file);
  if (command == "projection") return run_projection(args);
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
