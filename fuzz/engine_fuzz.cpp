// libFuzzer target: any bytes through everything a viewer asks of the engine
// for one file, in the order the page asks it: open, manifest, every chunk
// with its styles, session statistics, a plan projection of every storey,
// element information of every drawn instance, the spatial tree and close;
// then the one-shot buffer of the same bytes. Its mutations know the file's
// structure (structure_mutator.h). Nothing may crash, hang or trip a
// sanitizer, and every failure must come back as a message.
//
// Two cross-checks turn silent faults into findings: the one-shot buffer's
// blob must equal the session's chunk blobs laid end to end, and a closed
// handle must answer with an error. A mismatch aborts, so libFuzzer keeps
// the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/engine.h"
#include "api/projection_ops.h"
#include "structure_mutator.h"

namespace {

using namespace quarnix;

// The plan's chunk ids run 0..count-1, and a manifest names each once.
uint32_t count_of(std::string_view json, std::string_view key) {
  uint32_t count = 0;
  for (size_t at = json.find(key); at != std::string_view::npos; at = json.find(key, at + key.size()))
    ++count;
  return count;
}

// Sum of every `"key":N` in the text; the manifest's element counts add up
// to the number of drawn instances.
uint64_t sum_of(std::string_view json, std::string_view key) {
  uint64_t sum = 0;
  for (size_t at = json.find(key); at != std::string_view::npos; at = json.find(key, at + 1)) {
    sum += std::strtoull(std::string(json.substr(at + key.size(), 20)).c_str(), nullptr, 10);
  }
  return sum;
}

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "engine_fuzz: %s\n", what);
  std::abort();
}

// Far more chunks than this means a plan of thousands of storeys; serving
// them all would only slow the fuzzer down without reaching new code.
constexpr uint32_t kMaxChunks = 64;

// Element information is asked of at most this many instances.
constexpr uint64_t kMaxElementInfos = 1024;

const std::string kProjectionOptions = R"([1,1200,100,0,3000,5,"none",true,"centerline"])";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);

  std::vector<uint8_t> session_blob;
  bool session_complete = false;

  auto opened = api::open_ifc(bytes);
  if (opened) {
    const uint32_t handle = *opened;
    auto manifest = api::mesh_manifest(handle);
    const uint32_t chunks = manifest ? count_of(*manifest, "\"chunk_id\":") : 0;
    const uint64_t instances = manifest ? sum_of(*manifest, "\"element_count\":") : 0;

    session_complete = manifest.ok() && chunks <= kMaxChunks;
    // One past the last chunk takes the error path.
    for (uint32_t chunk = 0; chunk <= chunks && chunk <= kMaxChunks; ++chunk) {
      auto result = api::mesh_chunk(handle, chunk);
      if (result) {
        if (chunk == chunks) finding("a chunk past the manifest's last one was served");
        session_blob.insert(session_blob.end(), result->blob.begin(), result->blob.end());
      } else if (chunk < chunks) {
        session_complete = false;
      }
      (void)api::mesh_chunk_styles(handle, chunk);
    }

    (void)api::mesh_session_stats(handle);

    auto projection = api::source_plan_projection_manifest(handle, kProjectionOptions);
    if (projection) {
      const std::string_view text = *projection;
      const std::string_view key = "\"projectionId\":";
      const size_t at = text.find(key);
      if (at != std::string_view::npos) {
        const uint64_t id =
            std::strtoull(std::string(text.substr(at + key.size(), 20)).c_str(), nullptr, 10);
        // Every storey's drawing, and one past the last for the error path.
        const uint32_t storeys = count_of(text, "\"chunkId\":");
        for (uint32_t chunk = 0; chunk <= storeys && chunk <= kMaxChunks; ++chunk) {
          (void)api::source_plan_projection_chunk(handle, id, chunk);
        }
        api::close_source_plan_projection(handle, id);
      }
    }

    // Every drawn instance (up to a bound that keeps the runs quick) and one
    // past the last.
    for (uint64_t pick = 0; pick <= instances && pick <= kMaxElementInfos; ++pick) {
      (void)api::element_info(handle, static_cast<uint32_t>(pick));
    }
    if (instances > kMaxElementInfos && instances <= UINT32_MAX)
      (void)api::element_info(handle, static_cast<uint32_t>(instances));
    (void)api::spatial_tree(handle);
    (void)api::mesh_session_stats(handle);

    api::close_ifc(handle);
    if (api::mesh_manifest(handle).ok()) finding("a closed handle still answers");
  }

  auto one_shot = api::mesh_buffer_from_ifc(bytes, "{}");
  if (opened && session_complete && one_shot && one_shot->blob != session_blob)
    finding("the one-shot blob differs from the session's chunk blobs");
  return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed) {
  return quarnix::fuzzing::custom_mutate(data, size, max_size, seed);
}
