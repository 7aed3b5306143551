// The engine's WebAssembly surface: plain C exports over the api layer. The
// ES-module glue (glue/ifc_mesh_wasm.js) copies byte arrays and strings in
// and out and turns a failed call into a thrown envelope string.
//
// Calling convention: a call returns 1 on success and 0 on failure. Its
// text (a result, or the envelope on failure) and its bytes (a blob) wait in
// one result slot until the next call, read through qx_text_* / qx_blob_*.
#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "api/engine.h"
#include "common/progress.h"
#include "wasm/result_slot.h"

namespace {

using quarnix::wasm::set_buffer;
using quarnix::wasm::set_text;
using quarnix::wasm::Slot;
using quarnix::wasm::slot;

std::span<const uint8_t> bytes_at(const uint8_t* data, uint32_t size) { return {data, size}; }

}  // namespace

// The page's progress handler, imported; the glue maps the phase number to
// its name. Sizes are at most the 4 GiB of linear memory, so 32 bits carry
// them.
extern "C" __attribute__((import_module("env"), import_name("qx_progress"))) void qx_progress(
    uint32_t phase, uint32_t done, uint32_t total);

namespace {

void forward_progress(quarnix::ProgressPhase phase, uint64_t done, uint64_t total, void*) {
  qx_progress(static_cast<uint32_t>(phase), static_cast<uint32_t>(done), static_cast<uint32_t>(total));
}

}  // namespace


extern "C" {

__attribute__((export_name("qx_alloc"))) uint8_t* qx_alloc(uint32_t size) {
  return static_cast<uint8_t*>(std::malloc(size ? size : 1));
}
__attribute__((export_name("qx_free"))) void qx_free(uint8_t* p) { std::free(p); }

// The end of the allocator's heap (its break): linear memory above it is
// free, which the glue uses to grow memory once, before a large open.
__attribute__((export_name("qx_heap_end"))) uint32_t qx_heap_end() {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(sbrk(0)));
}

// Bytes free inside the heap (below its end), which an open reuses first.
__attribute__((export_name("qx_heap_free"))) uint32_t qx_heap_free() {
  return static_cast<uint32_t>(mallinfo().fordblks);
}

// Progress goes to the imported handler only while the page has one, so an
// open without a listener pays nothing for it.
__attribute__((export_name("qx_set_progress"))) void qx_set_progress(uint32_t enabled) {
  quarnix::set_progress_handler(enabled ? forward_progress : nullptr, nullptr);
}

__attribute__((export_name("qx_text_ptr"))) const char* qx_text_ptr() { return slot().text.data(); }
__attribute__((export_name("qx_text_len"))) uint32_t qx_text_len() {
  return static_cast<uint32_t>(slot().text.size());
}
__attribute__((export_name("qx_blob_ptr"))) const uint8_t* qx_blob_ptr() { return slot().blob.data(); }
__attribute__((export_name("qx_blob_len"))) uint32_t qx_blob_len() {
  return static_cast<uint32_t>(slot().blob.size());
}
__attribute__((export_name("qx_number"))) uint32_t qx_number() { return slot().number; }
// Drops what the last call left behind.
__attribute__((export_name("qx_release"))) void qx_release() {
  Slot& s = slot();
  std::string().swap(s.text);
  std::vector<uint8_t>().swap(s.blob);
}

__attribute__((export_name("qx_open_ifc"))) int32_t qx_open_ifc(const uint8_t* data, uint32_t size) {
  auto handle = quarnix::api::open_ifc(bytes_at(data, size));
  Slot& s = slot();
  s.blob.clear();
  if (!handle) {
    s.text = handle.error();
    return 0;
  }
  s.text.clear();
  s.number = *handle;
  return 1;
}

__attribute__((export_name("qx_close_ifc"))) void qx_close_ifc(uint32_t handle) {
  quarnix::api::close_ifc(handle);
}

__attribute__((export_name("qx_mesh_manifest"))) int32_t qx_mesh_manifest(uint32_t handle) {
  return set_text(quarnix::api::mesh_manifest(handle));
}

__attribute__((export_name("qx_mesh_session_stats"))) int32_t qx_mesh_session_stats(uint32_t handle) {
  return set_text(quarnix::api::mesh_session_stats(handle));
}

__attribute__((export_name("qx_mesh_linear_memory_bytes"))) uint32_t qx_mesh_linear_memory_bytes() {
  return quarnix::api::mesh_linear_memory_bytes();
}

__attribute__((export_name("qx_mesh_chunk"))) int32_t qx_mesh_chunk(uint32_t handle, uint32_t chunk_id) {
  return set_buffer(quarnix::api::mesh_chunk(handle, chunk_id));
}

__attribute__((export_name("qx_mesh_chunk_lean")))
int32_t qx_mesh_chunk_lean(uint32_t handle, uint32_t chunk_id) {
  return set_buffer(quarnix::api::mesh_chunk_lean(handle, chunk_id));
}

__attribute__((export_name("qx_mesh_guid_table"))) int32_t qx_mesh_guid_table(uint32_t handle) {
  return set_text(quarnix::api::mesh_guid_table(handle));
}

__attribute__((export_name("qx_mesh_chunk_styles")))
int32_t qx_mesh_chunk_styles(uint32_t handle, uint32_t chunk_id) {
  return set_text(quarnix::api::mesh_chunk_styles(handle, chunk_id));
}

__attribute__((export_name("qx_mesh_buffer_from_ifc")))
int32_t qx_mesh_buffer_from_ifc(const uint8_t* data, uint32_t size, const char* options, uint32_t options_size) {
  return set_buffer(quarnix::api::mesh_buffer_from_ifc(bytes_at(data, size), std::string_view(options, options_size)));
}

__attribute__((export_name("qx_element_info"))) int32_t qx_element_info(uint32_t handle, uint32_t instance_index) {
  return set_text(quarnix::api::element_info(handle, instance_index));
}

__attribute__((export_name("qx_spatial_tree"))) int32_t qx_spatial_tree(uint32_t handle) {
  return set_text(quarnix::api::spatial_tree(handle));
}

}  // extern "C"
