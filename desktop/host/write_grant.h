// The one file the page's bytes may be written to: the path the save dialog
// just returned, once. The page never names a path for a write; the host
// grants the dialog's answer and writes to it at once, and the grant is used
// up by that write whether it succeeds or not. Nothing else is ever writable.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarnix::desktop {

using Bytes = std::vector<std::uint8_t>;

// The largest file the page may save, in bytes (1 GiB): far above any picture
// or drawing it makes, and a bound on what the host holds for one save.
inline constexpr std::uint64_t kMaxSaveBytes = std::uint64_t(1) << 30;

// The bytes a save hands over travel as base64 text (see page_bridge.h: the
// command channel carries a typed array as an object of numbered keys, slow
// for a picture and never arriving for a large one). None for text that is
// not plain base64 (RFC 4648 alphabet, padded to a multiple of four).
std::optional<Bytes> decode_base64(std::string_view text);

// The text a save over kMaxSaveBytes fails with (the bridge uses the same).
std::string save_too_large_text();

class WriteGrant {
 public:
  // The path the user just chose in the save dialog (confirming an overwrite
  // there if the file existed). Replaces a grant not yet used.
  void grant(const std::string& path) { granted_ = path; }
  bool pending() const { return granted_.has_value(); }

  // Writes exactly `bytes` to `path` if it is the granted path, spelled as
  // the dialog returned it, and uses the grant up. False with `error` set to
  // the host's text when `path` is not granted or the write fails; the file
  // at `path` is then as it was (see write_file_whole).
  bool write(const std::string& path, std::span<const std::uint8_t> bytes, std::string& error);

 private:
  std::optional<std::string> granted_;
};

// Writes `bytes` as the whole content of `path`: into a new file in the same
// folder, flushed to disk, then renamed over `path`. A write that fails (the
// disk full, no permission, the folder gone) removes its new file and leaves
// `path` untouched, so a failure never leaves a half-written file behind. An
// existing file keeps its permission bits; a link to a file is followed, so
// the file it names gets the content and the link stays. Anything at `path`
// that is not a regular file (a folder, a device, a pipe) is refused.
bool write_file_whole(const std::string& path, std::span<const std::uint8_t> bytes, std::string& error);

// The texts a refused or failed write fails with; `path` is shown by its last
// segment, since the page shows these texts and the folder is the user's own business.
std::string not_granted_text(const std::string& path);
std::string save_failed_text(const std::string& path, const std::string& reason);

}  // namespace quarnix::desktop
