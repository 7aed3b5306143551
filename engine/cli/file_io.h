// Reading whole files for the command-line tool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quarnix::cli {

// Reads the whole file; on failure prints "quarnix: cannot read PATH: reason"
// on stderr and returns false.
bool read_file(const std::string& path, std::vector<uint8_t>& out);

// Writes the bytes; on failure prints why on stderr and returns false.
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace quarnix::cli
