#include "file_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace quarnix::desktop {

namespace {

std::string failed(const std::string& shown, int err) {
  if (err == ELOOP || err == ENOTDIR) return replaced_by_link_text(shown);
  return "failed to read " + shown + ": " + std::strerror(err);
}

// The descriptor of the folder holding `path`'s last segment, reached from the
// root without following a link; -1 with errno set otherwise. `name` gets the
// last segment.
int open_parent(const std::string& path, std::string& name) {
  if (path.empty() || path[0] != '/' || path.back() == '/') {
    errno = ENOENT;
    return -1;
  }
  int dir = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  std::size_t at = 1;
  for (;;) {
    const std::size_t slash = path.find('/', at);
    if (slash == std::string::npos) break;
    const std::string part = path.substr(at, slash - at);
    at = slash + 1;
    if (part.empty() || part == ".") continue;
    const int next = ::openat(dir, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int err = errno;
    ::close(dir);
    if (next < 0) {
      errno = err;
      return -1;
    }
    dir = next;
  }
  name = path.substr(at);
  return dir;
}

}  // namespace

std::string not_regular_file_text(const std::string& shown) {
  return "failed to read " + shown + ": not a regular file (only a file can be opened, not a " +
         "folder, device or pipe)";
}

std::string too_large_text(const std::string& shown, std::uint64_t size) {
  return "failed to read " + shown + ": the file is " + std::to_string(size) +
         " bytes, larger than the " + std::to_string(kMaxInputBytes >> 20) + " MiB (" +
         std::to_string(kMaxInputBytes) + " bytes) the viewer's engine can hold";
}

std::string replaced_by_link_text(const std::string& shown) {
  return "failed to read " + shown +
         ": the file or a folder on its path was replaced by a link after it was chosen";
}

CheckedFile open_checked_file(const std::string& path, const std::string& shown, std::string& error) {
  std::string name;
  const int dir = open_parent(path, name);
  if (dir < 0) {
    error = failed(shown, errno);
    return {};
  }
  // O_NONBLOCK: opening a FIFO for reading returns at once instead of waiting
  // for a writer; a device's open is not held up either. O_NOCTTY keeps a
  // terminal from becoming the host's. O_NOFOLLOW: a link is refused (ELOOP).
  int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
  const int open_errno = errno;
  ::close(dir);
  if (fd < 0) {
    error = failed(shown, open_errno);
    return {};
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    error = failed(shown, errno);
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
