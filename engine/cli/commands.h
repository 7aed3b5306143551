// Subcommands of the quarnix command-line tool that live in their own files.
#pragma once

#include <string>

namespace quarnix::cli {

// `quarnix products FILE`: one JSON object per planned product, per line.
int run_products(const std::string& path);

}  // namespace quarnix::cli
