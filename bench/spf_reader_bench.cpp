// Reader throughput on a synthetic file of about 100 MB, and the size of the
// parsed store relative to the input.
//   spf_reader_bench                      run the benchmark
//   spf_reader_bench --write PATH [MB]    write the synthetic text (for the wasm benchmark)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/spf_text.h"
#include "spf/parser.h"

namespace {

const std::string& text() {
  static const std::string t = quarnix::bench::make_spf_text(100u << 20);
  return t;
}

void BM_ParseSpf(benchmark::State& state) {
  const std::string& t = text();
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(t.data()), t.size());
  uint64_t store = 0;
  for (auto _ : state) {
    auto model = quarnix::spf::parse(bytes);
    if (!model) state.SkipWithError(model.error().c_str());
    store = model->reserved_bytes();
    benchmark::DoNotOptimize(model);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
  state.counters["input_MB"] = static_cast<double>(t.size()) / 1e6;
  state.counters["store_MB"] = static_cast<double>(store) / 1e6;
  state.counters["store_per_input"] = static_cast<double>(store) / static_cast<double>(t.size());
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
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
