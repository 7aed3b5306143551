// Planning-pass figures: time to plan the office sample and a generated
// building of about 100 MB, and the plan's memory next to the model's.
//
//   plan_bench [--benchmark_filter=Office]
//
// The large building is generated into a temporary file when its benchmark
// first runs; it is never stored in the repository.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "interpret/plan.h"
#include "models.h"
#include "spf/parser.h"

namespace {

using namespace quarnix;

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// About 100 MB: 93 storeys on 24 x 20 bays.
std::vector<uint8_t> generated_building() {
  std::vector<uint8_t> bytes;
  std::FILE* file = std::tmpfile();
  if (!file) return bytes;
  {
    samplegen::StepWriter writer(file, samplegen::kBuildingSeed);
    samplegen::BuildingOptions options;
    options.storeys = 93;
    options.bays_x = 24;
    options.bays_y = 20;
    samplegen::write_building(writer, options, "benchmark-building.ifc");
  }
  std::rewind(file);
  char buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(file);
  return bytes;
}

void report(benchmark::State& state, const std::vector<uint8_t>& bytes, const spf::SpfModel& model,
            const interpret::MeshPlan& plan) {
  const double model_bytes = static_cast<double>(model.logical_bytes());
  const double plan_bytes = static_cast<double>(interpret::plan_logical_bytes(plan));
  state.counters["input_MB"] = static_cast<double>(bytes.size()) / 1e6;
  state.counters["products"] = static_cast<double>(plan.products.size());
  state.counters["chunks"] = static_cast<double>(plan.chunks.size());
  state.counters["model_logical_MB"] = model_bytes / 1e6;
  state.counters["plan_logical_MB"] = plan_bytes / 1e6;
  state.counters["plan_over_model"] = model_bytes > 0 ? plan_bytes / model_bytes : 0;
}

void plan_bytes(benchmark::State& state, const std::vector<uint8_t>& bytes) {
  auto model = spf::parse(bytes);
  if (!model) {
    state.SkipWithError(model.error().c_str());
    return;
  }
  interpret::MeshPlan last;
  for (auto _ : state) {
    auto plan = interpret::plan_model(*model);
    if (!plan) {
      state.SkipWithError(plan.error().c_str());
      return;
    }
    last = std::move(*plan);
  }
  report(state, bytes, *model, last);
}

void BM_PlanOffice(benchmark::State& state) {
  static const auto bytes =
      read_file(QUARNIX_SOURCE_DIR "/fixtures/synthetic-office-10018p-16s.ifc");
  plan_bytes(state, bytes);
}
BENCHMARK(BM_PlanOffice)->Unit(benchmark::kMillisecond);

// Parse and plan together: the open as a session sees it.
void BM_OpenOffice(benchmark::State& state) {
  static const auto bytes =
      read_file(QUARNIX_SOURCE_DIR "/fixtures/synthetic-office-10018p-16s.ifc");
  for (auto _ : state) {
    auto model = spf::parse(bytes);
    auto plan = interpret::plan_model(*model);
    benchmark::DoNotOptimize(plan);
  }
}
BENCHMARK(BM_OpenOffice)->Unit(benchmark::kMillisecond);

void BM_PlanGenerated100MB(benchmark::State& state) {
  static const auto bytes = generated_building();
  plan_bytes(state, bytes);
}
BENCHMARK(BM_PlanGenerated100MB)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
