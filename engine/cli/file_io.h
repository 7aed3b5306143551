// Reading and writing whole files for the command-line tool.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace quarnix::cli {

// The largest file the tool reads: 2 GiB. The engine's reader has a ceiling
// of its own, which it reports as a parse error.
constexpr uint64_t kMaxFileBytes = uint64_t{2} << 30;

// Memory an open of an input of `size` bytes needs at its peak: the input
// itself, the reader's instance store and the plan. The generated 100 MB
// model peaks at 5.4 times its size (resident), so the tool asks for 6
// times: a 2 GiB input needs about 12 GiB.
constexpr uint64_t open_memory_bytes(uint64_t size) { return size * 6; }

// Reads the whole file; on failure prints "quarnix: cannot read PATH: reason"
// on stderr and returns false. Only a regular file of at most kMaxFileBytes,
// with memory enough to open it, is read: anything else (a device, a FIFO, a
// larger file, one whose model this machine cannot hold) is refused before
// its first byte, and a FIFO without a writer does not block.
bool read_file(const std::string& path, std::vector<uint8_t>& out);

// Writes the bytes to an open stream (nothing at all for no bytes); false
// when the stream took fewer.
bool write_bytes(std::FILE* f, const std::vector<uint8_t>& bytes);

// Writes the bytes; on failure prints why on stderr and returns false.
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace quarnix::cli
