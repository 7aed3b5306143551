// The one result slot of the WebAssembly exports: a call leaves its text (a
// result, or the envelope on failure) and its bytes (a blob) here until the
// next call, and the glue reads them through qx_text_* / qx_blob_*.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "stream/chunk_builder.h"

namespace quarnix::wasm {

struct Slot {
  std::string text;
  std::vector<uint8_t> blob;
  uint32_t number = 0;
};

inline Slot& slot() {
  static Slot* s = new Slot();
  return *s;
}

// Leaves a text result (or the failure's envelope) in the slot; 1 on
// success, 0 on failure.
inline int32_t set_text(Result<std::string> r) {
  Slot& s = slot();
  s.blob.clear();
  s.text = r ? std::move(*r) : r.error();
  return r ? 1 : 0;
}

// Leaves a header and blob (or the failure's envelope) in the slot.
inline int32_t set_buffer(Result<stream::MeshBufferResult> r) {
  Slot& s = slot();
  if (!r) {
    s.text = r.error();
    s.blob.clear();
    return 0;
  }
  s.text = std::move(r->header);
  s.blob = std::move(r->blob);
  return 1;
}

}  // namespace quarnix::wasm
