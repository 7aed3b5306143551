// Files the page may read: exactly those the open dialog returned during this
// run. Paths are compared in canonical form, so "a/../b.ifc" or a symbolic
// link reaches a chosen file, and no spelling reaches any other.
#pragma once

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
  // The recorded file `path` resolves to, in canonical form; none when it
  // resolves to no recorded file. Open this, not `path`, so that what is read
  // is what was checked.
  std::optional<std::string> resolve(const std::string& path) const;

 private:
  std::set<std::string> canonical_;
};

std::string forbidden_path_text(const std::string& path);

}  // namespace quarnix::desktop
