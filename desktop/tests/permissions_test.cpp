/*
 * Checks granted_command, which turns a window name and a command text into an optional Command,
 * and the wording of a refusal. Three pairs in the table give a value, all for window main.
 * Command names match by letter case, so Dialog.Open gives nothing.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "permissions.h"

using namespace quarnix::desktop;

TEST(Permissions, OnlyTheThreeCommandsForTheMainWindow) {
  struct Case {
    const char* window;
    const char* command;
    std::optional<Command> granted;
  };
  const Case cases[] = {
      {"main", "dialog.open", Command::OpenDialog},
      {"main", "fs.read_file", Command::ReadFile},
      {"main", "dialog.save", Command::SaveDialog},
      {"main", "dialog.message", std::nullopt},
      {"main", "fs.write_file", std::nullopt},
      {"main", "fs.read_dir", std::nullopt},
      {"main", "shell.open", std::nullopt},
      {"main", "http.fetch", std::nullopt},
      {"main", "Dialog.Open", std::nullopt},
      {"main", "", std::nullopt},
      {"other", "dialog.open", std::nullopt},
      {"other", "fs.read_file", std::nullopt},
      {"other", "dialog.save", std::nullopt},
      {"", "fs.read_file", std::nullopt},
  };
  // One comparison covers both outcomes: two empty optionals are equal, and an empty one differs
  // from any Command.
  for (const Case& c : cases)
    EXPECT_EQ(granted_command(c.window, c.command), c.granted) << c.window << " " << c.command;
}

TEST(Permissions, RefusalNamesTheCommandAndTheWindow) {
  EXPECT_EQ(refusal_text("main", "fs.write_file"),
            "command fs.write_file not allowed for window main");
}
