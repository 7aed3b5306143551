// Reading and writing whole files for the command-line tool.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace quarnix::cli {

// Reads the whole file; on failure prints "quarnix: cannot read PATH: reason"
// on stderr and returns false. Only a regular file of at most the engine's
// input ceiling is read: anything else (a device, a FIFO, a larger file) is
// refused before its first byte, and a FIFO without a writer does not block.
bool read_file(const std::string& path, std::vector<uint8_t>& out);

// Writes the bytes to an open stream (nothing at all for no bytes); false
// when the stream took fewer.
bool write_bytes(std::FILE* f, const std::vector<uint8_t>& bytes);

// Writes the bytes; on failure prints why on stderr and returns false.
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace quarnix::cli
