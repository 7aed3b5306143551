/*
 * Looks up a window label and command name together in a fixed table by exact, case-sensitive
 * match, so a pair without a row yields no command.
 */
#include "permissions.h"

#include <array>

#include "app_config.h"

namespace quarnix::desktop {

namespace {

struct Grant {
  std::string_view window_label;
  std::string_view name;
  Command command;
};

// The count must equal the rows: a larger one would add a blank grant that matches two empty
// strings and yields OpenDialog.
constexpr std::array<Grant, 3> kGrants{{
    {kWindowLabel, kOpenDialogCommand, Command::OpenDialog},
    {kWindowLabel, kReadFileCommand, Command::ReadFile},
    {kWindowLabel, kSaveDialogCommand, Command::SaveDialog},
}};

}  // namespace

std::optional<Command> granted_command(std::string_view window_label, std::string_view name) {
  for (const Grant& g : kGrants) {
    if (g.window_label == window_label && g.name == name) return g.command;
  }
  return std::nullopt;
}

std::string refusal_text(std::string_view window_label, std::string_view name) {
  return "command " + std::string(name) + " not allowed for window " + std::string(window_label);
}

}  // namespace quarnix::desktop
