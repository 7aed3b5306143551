// libFuzzer target: any bytes through the STEP reader, the planning pass and
// the session surface. Nothing may crash, hang or trip a sanitizer; every
// failure must come back as a message.
#include <cstddef>
#include <cstdint>
#include <span>

#include "api/engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto handle = quarnix::api::open_ifc(std::span<const uint8_t>(data, size));
  if (!handle) return 0;
  auto manifest = quarnix::api::mesh_manifest(*handle);
  for (uint32_t chunk = 0; chunk < 4; ++chunk) {
    auto result = quarnix::api::mesh_chunk(*handle, chunk);
    if (!result) break;
  }
  (void)quarnix::api::mesh_session_stats(*handle);
  quarnix::api::close_ifc(*handle);
  return 0;
}
