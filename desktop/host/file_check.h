// The one gate every byte of a user's file passes before the host reads it.
// The file is opened without waiting (a FIFO would otherwise hold the window's
// thread in open() until some writer appears) and judged on the opened
// descriptor, so that what was checked is what gets read: a regular file no
// larger than the engine can hold. Devices, FIFOs, sockets and directories are
// refused before a byte is read.
//
// The path is walked from the root one folder at a time with openat() and
// O_NOFOLLOW: the host opens the path it resolved when the file was granted,
// and a link put in place of the file or of any folder on its way since then
// (a swap between the check and the open) is refused instead of followed.
#pragma once

#include <cstdint>
#include <string>

#include "app_config.h"

namespace quarnix::desktop {

struct CheckedFile {
  int fd = -1;             // open for reading, blocking again; -1 when refused
  std::uint64_t size = 0;  // the size fstat reported
};

// Opens `path` (absolute and without links, as AllowedPaths resolves it) and
// checks it; on refusal `fd` is -1 and `error` holds the host's text, naming
// the file as `shown`. The caller owns the descriptor.
CheckedFile open_checked_file(const std::string& path, const std::string& shown, std::string& error);

// The texts a refusal fails with.
std::string not_regular_file_text(const std::string& shown);
std::string too_large_text(const std::string& shown, std::uint64_t size);
std::string replaced_by_link_text(const std::string& shown);

}  // namespace quarnix::desktop
