// Chunk colour figures: building the style indexes of a model (once per
// session), and serving the colours of every chunk next to serving the
// chunks themselves, on the office sample and the duplex model.
//
//   styles_bench [--benchmark_filter=Office]
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "interpret/plan.h"
#include "interpret/styles.h"
#include "spf/parser.h"
#include "stream/chunk_builder.h"
#include "stream/chunk_styles.h"

namespace {

using namespace quarnix;

// The parsed model and the plan made from it, kept together because the chunk calls below take
// both.
struct Opened {
  spf::SpfModel model;
  interpret::MeshPlan plan;
};

// Null when parsing or planning fails. A file that cannot be read is not told apart here: it
// reaches the parser as an empty buffer.
std::unique_ptr<Opened> open(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  auto model = spf::parse(bytes);
  if (!model) return nullptr;
  auto plan = interpret::plan_model(*model);
  if (!plan) return nullptr;
  return std::make_unique<Opened>(Opened{std::move(*model), std::move(*plan)});
}

const std::string kOffice = std::string(QUARNIX_SOURCE_DIR) + "/fixtures/synthetic-office-10018p-16s.ifc";
const std::string kDuplex = std::string(QUARNIX_SOURCE_DIR) + "/../shared/corpus/duplex.ifc";

// The file is opened before the loop, so reading, parsing and planning stay out of the time. Each
// iteration builds a new index and destroys it, and both count.
void index_build(benchmark::State& state, const std::string& path) {
  auto opened = open(path);
  if (!opened) return state.SkipWithError("model did not open");
  uint64_t bytes = 0;
  for (auto _ : state) {
    interpret::StyleIndex index(opened->model);
    bytes = index.memory_bytes();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["index_bytes"] = static_cast<double>(bytes);
}

// One index serves all iterations, so its build cost, measured by index_build, is not part of this
// figure.
void styles_per_chunk(benchmark::State& state, const std::string& path) {
  auto opened = open(path);
  if (!opened) return state.SkipWithError("model did not open");
  interpret::StyleIndex index(opened->model);
  for (auto _ : state) {
    // One iteration serves every chunk of the plan once, including the writing of the JSON text.
    for (const auto& chunk : opened->plan.chunks) {
      auto styles = stream::chunk_styles(opened->model, opened->plan, index, 1, chunk.chunk_id);
      benchmark::DoNotOptimize(stream::chunk_styles_json(*styles));
    }
  }
  state.counters["chunks"] = static_cast<double>(opened->plan.chunks.size());
  // Seconds per chunk, printed with its SI prefix (m: milliseconds).
  state.counters["per_chunk"] = benchmark::Counter(
      static_cast<double>(opened->plan.chunks.size()) * state.iterations(),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The baseline for styles_per_chunk: the same walk over the plan's chunks, building each chunk in
// place of its colours.
void chunks_themselves(benchmark::State& state, const std::string& path) {
  auto opened = open(path);
  if (!opened) return state.SkipWithError("model did not open");
  for (auto _ : state) {
    uint64_t peak = 0;
    for (const auto& chunk : opened->plan.chunks) {
      benchmark::DoNotOptimize(stream::build_chunk(opened->model, opened->plan, 1, chunk.chunk_id, peak));
    }
  }
  // The same formula as in styles_per_chunk, so the two per_chunk columns can be compared
  // directly.
  state.counters["per_chunk"] = benchmark::Counter(
      static_cast<double>(opened->plan.chunks.size()) * state.iterations(),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Each benchmark opens its own copy of the model, and one that fails to open is reported as an
// error without stopping the rest.
BENCHMARK_CAPTURE(index_build, Office, kOffice)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(index_build, Duplex, kDuplex)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(styles_per_chunk, Office, kOffice)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(styles_per_chunk, Duplex, kDuplex)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(chunks_themselves, Office, kOffice)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(chunks_themselves, Duplex, kDuplex)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
