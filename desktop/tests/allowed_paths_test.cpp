#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "allowed_paths.h"

namespace fs = std::filesystem;
using quarnix::desktop::AllowedPaths;

class AllowedPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("quarnix-allowed-" + std::to_string(::getpid()));
    fs::create_directories(root_ / "sub");
    for (const char* name : {"a.ifc", "b.ifc"}) std::ofstream(root_ / name) << "x";
    fs::create_symlink(root_ / "a.ifc", root_ / "link.ifc");
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string at(const std::string& rel) const { return (root_ / rel).string(); }
  fs::path root_;
};

TEST_F(AllowedPathsTest, OnlyAChosenFileIsReadableUnderAnySpelling) {
  AllowedPaths allowed;
  EXPECT_FALSE(allowed.allows(at("a.ifc")));
  allowed.allow(at("a.ifc"));

  const std::pair<std::string, bool> cases[] = {
      {at("a.ifc"), true},
      {at("sub/../a.ifc"), true},
      {at("./a.ifc"), true},
      {at("link.ifc"), true},  // the same file through a link
      {at("b.ifc"), false},
      {at("sub"), false},
      {at("missing.ifc"), false},
      {at("a.ifc/"), false},
      {"a.ifc", false},  // relative to wherever the process runs
      {"", false},
      {"/etc/passwd", false},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(allowed.allows(path), expected) << path;
  // What gets opened is the checked file itself, whatever the spelling asked for.
  EXPECT_EQ(allowed.resolve(at("link.ifc")), fs::canonical(root_ / "a.ifc").string());
}

TEST_F(AllowedPathsTest, AFileReplacedAfterChoosingIsNoLongerTheChosenOne) {
  AllowedPaths allowed;
  allowed.allow(at("link.ifc"));
  EXPECT_TRUE(allowed.allows(at("a.ifc")));
  // Re-pointing the link does not carry the permission to the new target.
  fs::remove(root_ / "link.ifc");
  fs::create_symlink(root_ / "b.ifc", root_ / "link.ifc");
  EXPECT_FALSE(allowed.allows(at("link.ifc")));
}

TEST_F(AllowedPathsTest, AMissingChoiceGrantsNothing) {
  AllowedPaths allowed;
  allowed.allow(at("missing.ifc"));
  allowed.allow("");
  EXPECT_FALSE(allowed.allows(at("missing.ifc")));
  std::ofstream(root_ / "missing.ifc") << "now here";
  EXPECT_FALSE(allowed.allows(at("missing.ifc")));
}

// A name that is not UTF-8 reaches the page in its display form, and that form
// reads the granted file (and only it); a UTF-8 name, backslashes included, is
// handed over as it is.
TEST_F(AllowedPathsTest, ANameThatIsNotUtf8IsReadThroughItsPageForm) {
  const std::string raw = at("caf\xe9 \\ plan.ifc"), other = at("caf\xe8 \\ plan.ifc");
  std::ofstream(raw) << "x";
  std::ofstream(other) << "y";
  const std::string shown = quarnix::desktop::page_path(raw);
  EXPECT_EQ(shown, at("caf\xef\xbf\xbd \\ plan.ifc"));
  EXPECT_EQ(quarnix::desktop::page_path(at("b\\c.ifc")), at("b\\c.ifc"));
  AllowedPaths allowed;
  EXPECT_FALSE(allowed.allows(shown));
  allowed.allow(raw);
  EXPECT_EQ(allowed.resolve(shown), fs::canonical(raw).string());
  EXPECT_EQ(allowed.resolve(raw), fs::canonical(raw).string());
  EXPECT_FALSE(allowed.allows(other));
}
