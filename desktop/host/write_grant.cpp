/*
 * Saves bytes to the one path granted for them, decodes base64 text into such bytes, and words the
 * errors. WriteGrant::write takes the grant, compares the path and calls write_file_whole, which
 * settles the real target, fills a new file beside it and renames that over the target. Once the
 * new file exists, the first error is kept in `failure` and skips every later step but the close,
 * and the new file is then removed.
 */
#include "write_grant.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include <glib.h>

namespace quarnix::desktop {

namespace {

namespace fs = std::filesystem;

std::string last_segment(const std::string& path) {
  const std::size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string errno_text(int error) { return std::strerror(error); }

// A new file beside `target`, created (never opened if it exists) with the
// usual permissions less the umask; -1 with `error` set when none can be made.
int create_partial(const fs::path& target, std::string& partial, int& error) {
  // A bare file name has no parent, so "." stands in for it; the same folder keeps the later
  // rename within one file system.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  for (int attempt = 0; attempt < 16; ++attempt) {
    // Not named after the target: a name near the system's limit would leave
    // no room for a prefix.
    char name[32];
    // 14 characters, 8 hex digits and 5 more make 27, which with the ending zero fits in the 32
    // bytes.
    std::snprintf(name, sizeof name, ".quarnix-save-%08x.part", g_random_int());
    partial = (folder / name).string();
    int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) return fd;
    // Only a name already taken is worth another random one; any other error would come back on
    // each attempt.
    if (errno != EEXIST) {
      error = errno;
      return -1;
    }
  }
  error = EEXIST;
  return -1;
}

bool write_all(int fd, std::span<const std::uint8_t> bytes, int& error) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    // A write may take fewer bytes than asked, so the next round starts after those already
    // written.
    done += std::size_t(n);
  }
  return true;
}

}  // namespace

bool write_file_whole(const std::string& path, std::span<const std::uint8_t> bytes, std::string& error) {
  if (path.empty()) {
    error = save_failed_text(path, "no file name");
    return false;
  }
  fs::path target(path);
  struct stat st {};
  bool existed = false;
  mode_t mode = 0;
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      // The file the link names gets the content; a link that names nothing
      // is replaced like a missing file.
      std::error_code ec;
      fs::path resolved = fs::canonical(target, ec);
      if (!ec) target = resolved;
    }
    // Follows links, unlike the lstat above, so type and permissions are those of the file that
    // gets the content.
    if (::stat(target.c_str(), &st) == 0) {
      if (!S_ISREG(st.st_mode)) {
        error = save_failed_text(path, "not a regular file (a folder, device or pipe cannot be saved over)");
        return false;
      }
      existed = true;
      mode = st.st_mode & 07777;
    }
  }

  std::string partial;
  int failure = 0;
  const int fd = create_partial(target, partial, failure);
  if (fd < 0) {
    error = save_failed_text(path, errno_text(failure));
    return false;
  }
  bool ok = true;
  // The rename puts a new file in the old one's place, so the old permission bits must be copied
  // on or they would be lost.
  if (existed && ::fchmod(fd, mode) != 0) {
    failure = errno;
    ok = false;
  }
  if (ok) ok = write_all(fd, bytes, failure);
  // The content has to be on disk before the rename, or a crash could leave the target's name on a
  // file without its bytes.
  if (ok && ::fsync(fd) != 0) {
    failure = errno;
    ok = false;
  }
  // The close stands first in the condition so that it also runs after a failure, while `ok` keeps
  // an earlier error from being overwritten.
  if (::close(fd) != 0 && ok) {
    failure = errno;
    ok = false;
  }
  if (ok && ::rename(partial.c_str(), target.c_str()) != 0) {
    failure = errno;
    ok = false;
  }
  if (!ok) {
    ::unlink(partial.c_str());
    error = save_failed_text(path, errno_text(failure));
    return false;
  }
  // The rename itself reaches the disk with the folder's own flush.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

std::optional<Bytes> decode_base64(std::string_view text) {
  // Empty text passes and decodes to no bytes, which differs from the nullopt given for bad text.
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  Bytes out;
  out.reserve(text.size() / 4 * 3);
  const std::size_t end = text.size() - padding;
  std::uint32_t group = 0;
  int bits = 0;
  for (std::size_t i = 0; i < end; ++i) {
    const int v = value(text[i]);
    if (v < 0) return std::nullopt;
    group = (group << 6) | std::uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(std::uint8_t(group >> bits));
      // Drops the bits already put out, so `group` never holds more than 12. "QQ==" gives 16 and
      // 16, together 1040: the top 8 bits are 65 and the 4 left are zero. "QR==" leaves 1 and is
      // refused below.
      group &= (1u << bits) - 1;
    }
  }
  // What padding stands for must be zero bits, or the text was not written by an encoder.
  if (group != 0) return std::nullopt;
  return out;
}

std::string save_too_large_text() {
  return "cannot save: the file would be larger than the 1 GiB (" + std::to_string(kMaxSaveBytes) +
         " bytes) the app saves";
}

bool WriteGrant::write(const std::string& path, std::span<const std::uint8_t> bytes, std::string& error) {
  // Emptied before the check, so a call with the wrong path uses up the grant as well.
  std::optional<std::string> granted = std::exchange(granted_, std::nullopt);
  if (!granted || *granted != path || path.empty()) {
    error = not_granted_text(path);
    return false;
  }
  return write_file_whole(path, bytes, error);
}

std::string not_granted_text(const std::string& path) {
  return "forbidden path: " + last_segment(path) +
         " (only the file just chosen in the save dialog can be written)";
}

std::string save_failed_text(const std::string& path, const std::string& reason) {
  return "failed to save " + last_segment(path) + ": " + reason;
}

}  // namespace quarnix::desktop
