// Reads the bytes of an IFC-SPF file into an SpfModel. Syntax only: no
// schema, no attribute counts, no check that references resolve.
#pragma once

#include <cstdint>
#include <span>

#include "common/result.h"
#include "spf/model.h"

namespace quarnix::spf {

// Largest input accepted, in bytes (2 GiB): the store's 32-bit offsets hold it with room to
// spare. The browser page keeps a lower ceiling of its own, before any byte reaches the engine.
constexpr uint64_t kMaxInputBytes = uint64_t{2} << 30;
// Values may nest this many levels below an instance's own parameters, minus one.
constexpr int kMaxValueDepth = 64;

// The model, or the reader's message ("input is not valid UTF-8",
// "expected keyword 'ENDSEC' at token index 12", ...).
Result<SpfModel> parse(std::span<const uint8_t> bytes);

// The same reading done token by token, the way parse() reads a file in
// which its direct path meets a fault. Same model, same messages; slower.
// For tests that hold the two paths to each other.
Result<SpfModel> parse_token_by_token(std::span<const uint8_t> bytes);

}  // namespace quarnix::spf
