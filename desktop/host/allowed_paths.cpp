/*
 * Granting stores a path's canonical form, and a lookup canonicalizes the asked path afresh and
 * tests it against that set. A name that is not UTF-8 also gets an entry from its display form to
 * its real bytes, which a lookup must consult before it touches the disk.
 */
#include "allowed_paths.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include <glib.h>

namespace quarnix::desktop {

namespace {

std::optional<std::string> canonical(const std::string& path) {
  if (path.empty()) return std::nullopt;
  std::error_code ec;
  auto p = std::filesystem::canonical(std::filesystem::path(path), ec);
  // The path must exist for this to succeed, so a chosen file deleted later no longer resolves.
  if (ec) return std::nullopt;
  return p.string();
}

}  // namespace

std::string page_path(const std::string& path) {
  if (g_utf8_validate(path.data(), gssize(path.size()), nullptr)) return path;
  gchar* shown = g_utf8_make_valid(path.data(), gssize(path.size()));
  std::string out(shown);
  g_free(shown);
  return out;
}

void AllowedPaths::allow(const std::string& path) {
  auto c = canonical(path);
  if (!c) return;
  canonical_.insert(*c);
  const std::string shown = page_path(path);
  if (shown != path) shown_[shown] = path;
}

std::optional<std::string> AllowedPaths::resolve(const std::string& path) const {
  auto named = shown_.find(path);
  auto c = canonical(named == shown_.end() ? path : named->second);
  if (!c || canonical_.count(*c) == 0) return std::nullopt;
  return c;
}

std::string forbidden_path_text(const std::string& path) {
  return "forbidden path: " + path + " (only a file chosen in the open dialog can be read)";
}

}  // namespace quarnix::desktop
