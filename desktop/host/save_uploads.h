// Bytes the page hands over for a save. The command reply channel turns a
// typed array into a plain object key by key (a few megabytes of picture
// would take ages and may never arrive), so the bridge first posts the bytes
// to a path on the page's own origin, the read tickets' way in reverse, and
// names what the host answered when it asks for the save dialog.
//
// Holding bytes grants nothing: where they go is only ever the path the user
// chooses in the save dialog.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnix::desktop {

// The URL path the bridge posts a save's bytes to (spelled out in page_bridge.h too).
inline constexpr std::string_view kSaveUploadPath = "/__native__/save-bytes";

// The largest file the page may save, in bytes (1 GiB): far above any picture
// or drawing it makes, and a bound on what the host holds in memory for it.
inline constexpr std::uint64_t kMaxSaveBytes = std::uint64_t(1) << 30;

using Bytes = std::vector<std::uint8_t>;

class SaveUploads {
 public:
  // Keeps `bytes` and returns the token that names them.
  std::string put(Bytes bytes);
  // The bytes named by `token`, once; none for an unknown or used token.
  std::shared_ptr<const Bytes> take(std::string_view token);

 private:
  struct Entry {
    std::string token;
    std::shared_ptr<const Bytes> bytes;
  };
  // Uploads nobody saved are dropped oldest first, so a page that never asks
  // for the dialog cannot pile up memory in the host.
  static constexpr std::size_t kMaxPending = 4;
  std::deque<Entry> pending_;
};

// The text an upload over kMaxSaveBytes fails with.
std::string upload_too_large_text();

}  // namespace quarnix::desktop
