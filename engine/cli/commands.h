// Subcommands of the quarnix command-line tool that live in their own files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quarnix::cli {

// Parses a decimal unsigned 32-bit number, the whole text.
bool parse_u32(const std::string& text, uint32_t& out);

// `quarnix products FILE`: one JSON object per planned product, per line.
int run_products(const std::string& path);

// `quarnix projection FILE OPTIONS_JSON [CHUNK_ID [--blob OUT]]`: the plan
// projection manifest, or one chunk's header (and blob). `args` starts with
// the command word.
int run_projection(const std::vector<std::string>& args);

}  // namespace quarnix::cli
