// The one gate every byte of a user's file passes before the host reads it.
// The file is opened without waiting (a FIFO would otherwise hold the window's
// thread in open() until some writer appears) and judged on the opened
// descriptor, so that what was checked is what gets read: a regular file no
// larger than the engine accepts. Devices, FIFOs, sockets and directories are
// refused before a byte is read.
#pragma once

#include <cstdint>
#include <string>

namespace quarnix::desktop {

// The largest file the desktop app reads, in bytes (2 GiB); the host refuses
// anything larger before reading a byte. The page hands the file to the
// engine's worker as a Blob, so no second whole copy needs room. (The browser
// page keeps its own 512 MiB ceiling.)
inline constexpr std::uint64_t kMaxInputBytes = 2147483648;

struct CheckedFile {
  int fd = -1;             // open for reading, blocking again; -1 when refused
  std::uint64_t size = 0;  // the size fstat reported
};

// Opens `path` and checks it; on refusal `fd` is -1 and `error` holds the
// host's text, naming the file as `shown`. The caller owns the descriptor.
CheckedFile open_checked_file(const std::string& path, const std::string& shown, std::string& error);

// The texts a refusal fails with.
std::string not_regular_file_text(const std::string& shown);
std::string too_large_text(const std::string& shown, std::uint64_t size);

}  // namespace quarnix::desktop
