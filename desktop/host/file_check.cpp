#include "file_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quarnix::desktop {

static_assert(kMaxInputBytes == 2048ull * 1024 * 1024, "the refusal text says 2 GiB");

std::string not_regular_file_text(const std::string& shown) {
  return "failed to read " + shown + ": not a regular file (only a file can be opened, not a " +
         "folder, device or pipe)";
}

std::string too_large_text(const std::string& shown, std::uint64_t size) {
  return "failed to read " + shown + ": the file is " + std::to_string(size) +
         " bytes, larger than the 2 GiB (" + std::to_string(kMaxInputBytes) +
         " bytes) the viewer can open";
}

CheckedFile open_checked_file(const std::string& path, const std::string& shown, std::string& error) {
  // O_NONBLOCK: opening a FIFO for reading returns at once instead of waiting
  // for a writer; a device's open is not held up either. O_NOCTTY keeps a
  // terminal from becoming the host's.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = "failed to read " + shown + ": " + std::strerror(errno);
    return {};
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    error = "failed to read " + shown + ": " + std::strerror(errno);
    ::close(fd);
    return {};
  }
  if (!S_ISREG(info.st_mode)) {
    error = not_regular_file_text(shown);
    ::close(fd);
    return {};
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > kMaxInputBytes) {
    error = too_large_text(shown, size);
    ::close(fd);
    return {};
  }
  // A regular file never blocks, but the stream reading it should not see a
  // flag meant only for the open.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return {fd, size};
}

}  // namespace quarnix::desktop
