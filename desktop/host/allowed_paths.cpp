#include "allowed_paths.h"

#include <filesystem>
#include <optional>
#include <system_error>

namespace quarnix::desktop {

namespace {

std::optional<std::string> canonical(const std::string& path) {
  if (path.empty()) return std::nullopt;
  std::error_code ec;
  auto p = std::filesystem::canonical(std::filesystem::path(path), ec);
  if (ec) return std::nullopt;
  return p.string();
}

}  // namespace

void AllowedPaths::allow(const std::string& path) {
  if (auto c = canonical(path)) canonical_.insert(*c);
}

std::optional<std::string> AllowedPaths::resolve(const std::string& path) const {
  auto c = canonical(path);
  if (!c || canonical_.count(*c) == 0) return std::nullopt;
  return c;
}

std::string forbidden_path_text(const std::string& path) {
  return "forbidden path: " + path + " (only a file chosen in the open dialog can be read)";
}

}  // namespace quarnix::desktop
