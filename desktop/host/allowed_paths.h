// Files the page may read: exactly those the open dialog returned, or the user
// dropped on the window, during this run. Paths are compared in canonical
// form, so "a/../b.ifc" or a symbolic link reaches a chosen file, and no
// spelling reaches any other.
//
// A file name is any bytes but "/" and NUL, while the page's strings are
// Unicode: a path that is not UTF-8 is handed to the page in its display form
// (each byte that is not UTF-8 shown as U+FFFD, see page_path), and that form
// reads the granted file.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

namespace quarnix::desktop {

class AllowedPaths {
 public:
  // Records a path the user chose. A path that cannot be resolved (removed
  // since) is not recorded and stays unreadable.
  void allow(const std::string& path);
  // True when `path` resolves to a recorded file.
  bool allows(const std::string& path) const { return resolve(path).has_value(); }
  // The recorded file `path` (a path on disk, or the page's form of a granted
  // one) resolves to, in canonical form; none when it resolves to no recorded
  // file. Open this, not `path`, so that what is read is what was checked.
  std::optional<std::string> resolve(const std::string& path) const;

 private:
  std::set<std::string> canonical_;
  // The page's form of a granted path that is not UTF-8 -> the path on disk.
  std::map<std::string, std::string> shown_;
};

// `path` as the page gets it: itself when it is UTF-8, its display form
// otherwise (never invalid text, which the page's strings cannot carry).
std::string page_path(const std::string& path);

std::string forbidden_path_text(const std::string& path);

}  // namespace quarnix::desktop
