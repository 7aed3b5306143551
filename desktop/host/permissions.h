// What the page may ask of the host: three commands, for the "main" window
// only. Everything else (directory listings, writes to a path the page names,
// network, processes) has no command at all, and an unknown name is refused.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarnix::desktop {

enum class Command { OpenDialog, ReadFile, SaveDialog };

inline constexpr std::string_view kOpenDialogCommand = "dialog.open";
inline constexpr std::string_view kReadFileCommand = "fs.read_file";
// Shows the save dialog and writes the page's bytes to the path chosen in it.
inline constexpr std::string_view kSaveDialogCommand = "dialog.save";

// The command `name` if the window labelled `window_label` holds it.
std::optional<Command> granted_command(std::string_view window_label, std::string_view name);

// The text a refused command fails with.
std::string refusal_text(std::string_view window_label, std::string_view name);

}  // namespace quarnix::desktop
