#include "cli/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <string>

#include "common/json_writer.h"

namespace quarnix::cli {

namespace {

bool report_read(const std::string& path, const std::string& reason) {
  std::fprintf(stderr, "%s\n", error_envelope("cannot read " + path + ": " + reason).c_str());
  return false;
}

std::string too_large(uint64_t size) {
  return "the file is " + std::to_string(size) + " bytes, larger than the 2 GiB (" +
         std::to_string(kMaxFileBytes) + " bytes) the tool can open";
}

// MemAvailable of /proc/meminfo in bytes; 0 when it cannot be read.
uint64_t available_memory() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  uint64_t kib = 0;
  std::string unit;
  while (in >> key >> kib) {
    std::getline(in, unit);
    if (key == "MemAvailable:") return kib * 1024;
  }
  return 0;
}

std::string too_little_memory(uint64_t size, uint64_t needed, uint64_t available) {
  return "the file is " + std::to_string(size) + " bytes; opening it needs about " +
         std::to_string(needed) + " bytes of memory and " + std::to_string(available) +
         " bytes are available";
}

}  // namespace

bool read_file(const std::string& path, std::vector<uint8_t>& out) {
  // Opened without waiting, so that a FIFO with no writer is refused below
  // instead of holding the tool in open(); judged on the descriptor, so what
  // is read is what was checked, before a byte is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return report_read(path, std::strerror(errno));
  const auto refuse = [&](const std::string& reason) {
    ::close(fd);
    return report_read(path, reason);
  };
  struct stat info {};
  if (::fstat(fd, &info) != 0) return refuse(std::strerror(errno));
  if (S_ISDIR(info.st_mode)) return refuse(std::strerror(EISDIR));
  if (!S_ISREG(info.st_mode)) return refuse("not a regular file (a device, pipe or socket)");
  const auto size = static_cast<uint64_t>(info.st_size);
  if (size > kMaxFileBytes) return refuse(too_large(size));
  const uint64_t available = available_memory();
  if (available != 0 && open_memory_bytes(size) > available)
    return refuse(too_little_memory(size, open_memory_bytes(size), available));
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

  out.clear();
#if defined(__cpp_exceptions)
  try {
    out.reserve(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    return refuse(too_little_memory(size, open_memory_bytes(size), available_memory()));
  }
#else
  out.reserve(static_cast<size_t>(size));
#endif
  uint8_t buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return refuse(std::strerror(errno));
    }
    out.insert(out.end(), buffer, buffer + n);
    // A file still growing while it is read stops at the ceiling too.
    if (out.size() > kMaxFileBytes) {
      const uint64_t seen = out.size();
      std::vector<uint8_t>().swap(out);
      return refuse(too_large(seen));
    }
  }
  ::close(fd);
  return true;
}

bool write_bytes(std::FILE* f, const std::vector<uint8_t>& bytes) {
  // An empty vector's data() may be null, which fwrite must not be given even
  // with a count of zero.
  if (bytes.empty()) return true;
  return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "%s\n", error_envelope("cannot write " + path + ": " + std::strerror(errno)).c_str());
    return false;
  }
  errno = 0;
  const bool ok = write_bytes(f, bytes);
  const int error = errno;
  if (std::fclose(f) != 0 || !ok) {
    const std::string reason = std::strerror(error != 0 ? error : errno);
    std::fprintf(stderr, "%s\n", error_envelope("cannot write " + path + ": " + reason).c_str());
    return false;
  }
  return true;
}

}  // namespace quarnix::cli
