#include "cli/file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace quarnix::cli {

bool read_file(const std::string& path, std::vector<uint8_t>& out) {
  const auto report = [&](int error) {
    std::fprintf(stderr, "quarnix: cannot read %s: %s\n", path.c_str(), std::strerror(error));
    return false;
  };
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return report(errno);
  if (S_ISDIR(info.st_mode)) return report(EISDIR);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return report(errno);
  out.clear();
  out.reserve(static_cast<size_t>(info.st_size));
  uint8_t buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.insert(out.end(), buffer, buffer + n);
  const bool failed = std::ferror(f);
  const int error = errno;
  std::fclose(f);
  if (failed) return report(error);
  return true;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "quarnix: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const int error = errno;
  if (std::fclose(f) != 0 || !ok) {
    std::fprintf(stderr, "quarnix: cannot write %s: %s\n", path.c_str(), std::strerror(error));
    return false;
  }
  return true;
}

}  // namespace quarnix::cli
