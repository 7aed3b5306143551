// Reader throughput, and the size of the parsed store relative to the input.
// The input is a synthetic file of about 100 MB unless a file is named.
//   spf_reader_bench [--file=PATH] [benchmark flags]   run the benchmark
//   spf_reader_bench --write PATH [MB]                 write the synthetic text (for the wasm benchmark)
// Besides Google Benchmark's own columns it prints MB/s by wall clock and by
// process CPU time over the timed iterations.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>

#include "bench/spf_text.h"
#include "spf/parser.h"

namespace {

std::string g_file;

const std::string& text() {
  static const std::string t = [] {
    if (g_file.empty()) return quarnix::bench::make_spf_text(100u << 20);
    std::ifstream in(g_file, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", g_file.c_str());
      std::exit(1);
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  return t;
}

double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void BM_ParseSpf(benchmark::State& state) {
  const std::string& t = text();
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(t.data()), t.size());
  uint64_t store = 0;
  double wall = 0, cpu = 0;
  for (auto _ : state) {
    const auto w0 = std::chrono::steady_clock::now();
    const double c0 = cpu_seconds();
    auto model = quarnix::spf::parse(bytes);
    cpu += cpu_seconds() - c0;
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    if (!model) {
      state.SkipWithError(model.error().c_str());
      break;
    }
    store = model->reserved_bytes();
    benchmark::DoNotOptimize(model);
  }
  const double mb = static_cast<double>(t.size()) / 1e6 * static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
  state.counters["input_MB"] = static_cast<double>(t.size()) / 1e6;
  state.counters["store_MB"] = static_cast<double>(store) / 1e6;
  state.counters["store_per_input"] = static_cast<double>(store) / static_cast<double>(t.size());
  state.counters["wall_MBps"] = wall > 0 ? mb / wall : 0;
  state.counters["cpu_MBps"] = cpu > 0 ? mb / cpu : 0;
}
BENCHMARK(BM_ParseSpf)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--write") == 0) {
    const size_t mb = argc >= 4 ? std::strtoull(argv[3], nullptr, 10) : 100;
    const std::string t = quarnix::bench::make_spf_text(mb << 20);
    std::FILE* f = std::fopen(argv[2], "wb");
    if (!f || std::fwrite(t.data(), 1, t.size(), f) != t.size() || std::fclose(f) != 0) {
      std::fprintf(stderr, "cannot write %s\n", argv[2]);
      return 1;
    }
    return 0;
  }
  // Take --file=PATH out before Google Benchmark reads the flags.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--file=", 7) == 0) {
      g_file = argv[i] + 7;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
