// The plan projection operations as WebAssembly exports, with the calling
// convention of exports.cpp: 1 on success, 0 on failure, the text (and blob)
// left in the result slot. A projection id is 64 bits wide and crosses the
// boundary as two 32-bit halves, so that JavaScript never has to squeeze it
// into a double.
#include <cstdint>
#include <string_view>

#include "api/projection_ops.h"
#include "wasm/result_slot.h"

namespace {

uint64_t projection_id(uint32_t low, uint32_t high) {
  return (static_cast<uint64_t>(high) << 32) | low;
}

}  // namespace

extern "C" {

__attribute__((export_name("qx_source_plan_projection_manifest")))
int32_t qx_source_plan_projection_manifest(uint32_t handle, const char* options, uint32_t options_size) {
  return quarnix::wasm::set_text(
      quarnix::api::source_plan_projection_manifest(handle, std::string_view(options, options_size)));
}

__attribute__((export_name("qx_source_plan_projection_chunk")))
int32_t qx_source_plan_projection_chunk(uint32_t handle, uint32_t id_low, uint32_t id_high, uint32_t chunk_id) {
  return quarnix::wasm::set_buffer(
      quarnix::api::source_plan_projection_chunk(handle, projection_id(id_low, id_high), chunk_id));
}

__attribute__((export_name("qx_close_source_plan_projection")))
void qx_close_source_plan_projection(uint32_t handle, uint32_t id_low, uint32_t id_high) {
  quarnix::api::close_source_plan_projection(handle, projection_id(id_low, id_high));
}

}  // extern "C"
