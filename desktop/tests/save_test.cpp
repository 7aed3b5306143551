/*
 * Checks the host's saving code from the grant down to the bytes on disk. WriteGrant lets one
 * write through to the exact path granted, write_file_whole replaces a file's content or leaves
 * the old one in place, save_dialog_options turns a page's suggestion into dialog settings, and
 * decode_base64 turns text into bytes. The file tests share a fixture that starts each one with an
 * empty folder, so listing that folder shows leftovers as well as results.
 */
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "native_commands.h"
#include "write_grant.h"

namespace fs = std::filesystem;
using namespace quarnix::desktop;

namespace {

// Holds a line break pair, 0x1a, a zero and 0xff, so a write that treated the bytes as text or
// stopped at a zero would show up in the comparison.
const std::vector<std::uint8_t> kPng{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0xff};

class SaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("quarnix-save-" + std::to_string(::getpid()));
    // A folder left by an earlier run with the same process id would add names and break the exact
    // listings below.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string at(const std::string& name) const { return (dir_ / name).string(); }
  static std::string content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::string text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }
  // Every name in the folder: a failed write must leave no partial file behind.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    // directory_iterator gives entries in no set order; sorting lets the tests compare against a
    // fixed list.
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path dir_;
};

TEST_F(SaveTest, OnlyTheGrantedPathIsWrittenAndOnlyOnce) {
  // Already there before any grant, so a refused write that touched it would change its content.
  std::ofstream(at("kept.png")) << "kept";
  WriteGrant grant;
  std::string error;
  // Nothing granted yet.
  EXPECT_FALSE(grant.write(at("kept.png"), kPng, error));
  EXPECT_EQ(error, not_granted_text(at("kept.png")));

  // Granted one path: any other spelling or file is refused, and the refusal
  // uses the grant up as well.
  for (const std::string& other : {at("other.png"), at("./chosen.png"), at("kept.png"), std::string("chosen.png")}) {
    SCOPED_TRACE(other);
    grant.grant(at("chosen.png"));
    EXPECT_FALSE(grant.write(other, kPng, error));
    EXPECT_EQ(error, not_granted_text(other));
    EXPECT_FALSE(grant.pending());
    // Even the granted path fails now: the refusal just above cleared the grant, so a caller
    // cannot try paths until one fits.
    EXPECT_FALSE(grant.write(at("chosen.png"), kPng, error));
  }
  // Four rounds of refused writes have created neither chosen.png nor other.png.
  EXPECT_EQ(names(), std::vector<std::string>{"kept.png"});
  EXPECT_EQ(content(at("kept.png")), "kept");

  grant.grant(at("chosen.png"));
  ASSERT_TRUE(grant.write(at("chosen.png"), kPng, error)) << error;
  EXPECT_EQ(content(at("chosen.png")), text(kPng));
  // A second write to the same path needs a second dialog.
  EXPECT_FALSE(grant.write(at("chosen.png"), std::vector<std::uint8_t>{1, 2, 3}, error));
  EXPECT_EQ(error, not_granted_text(at("chosen.png")));
  EXPECT_EQ(content(at("chosen.png")), text(kPng));
  EXPECT_EQ(not_granted_text("/home/someone/pictures/chosen.png"),
            "forbidden path: chosen.png (only the file just chosen in the save dialog can be written)");
}

TEST_F(SaveTest, AWriteReplacesTheWholeFileKeepingItsPermissions) {
  {
    std::ofstream out(at("old.png"), std::ios::binary);
    out << std::string(4096, 'x');  // longer than what replaces it
  }
  // Set to 0600, which differs from what a new file gets under a common umask such as 022, so
  // permissions taken from a fresh file would be noticed.
  fs::permissions(at("old.png"), fs::perms::owner_read | fs::perms::owner_write);
  std::string error;
  ASSERT_TRUE(write_file_whole(at("old.png"), kPng, error)) << error;
  EXPECT_EQ(content(at("old.png")), text(kPng));
  EXPECT_EQ(fs::status(at("old.png")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // A new file gets the usual permissions less the umask.
  ASSERT_TRUE(write_file_whole(at("new.png"), kPng, error)) << error;
  // umask can only be read by setting it, so it is set to 0 and put back at once. With a mask of
  // 022 the new file is expected to have 0666 & ~022 = 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(at("new.png").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

  // Empty is a content too.
  ASSERT_TRUE(write_file_whole(at("new.png"), {}, error)) << error;
  EXPECT_EQ(fs::file_size(at("new.png")), 0u);
  // A name at the system's length limit leaves no room for a longer temporary name.
  const std::string longest = std::string(251, 'n') + ".png";
  // The name is 251 + 4 = 255 bytes, the usual Linux limit for one path segment.
  ASSERT_TRUE(write_file_whole(at(longest), kPng, error)) << error;
  EXPECT_EQ(content(at(longest)), text(kPng));
  EXPECT_EQ(names(), (std::vector<std::string>{"new.png", longest, "old.png"}));
}

TEST_F(SaveTest, ALinkKeepsPointingAtTheFileThatGetsTheContent) {
  fs::create_directories(dir_ / "real");
  std::ofstream(dir_ / "real" / "target.png") << "before";
  fs::create_symlink(dir_ / "real" / "target.png", dir_ / "link.png");
  std::string error;
  ASSERT_TRUE(write_file_whole(at("link.png"), kPng, error)) << error;
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.png"));
  EXPECT_EQ(content(at("real/target.png")), text(kPng));
  // The listing does not go into real, so it shows that no extra file was left beside the link.
  EXPECT_EQ(names(), (std::vector<std::string>{"link.png", "real"}));
}

// Each failure leaves the folder and any file already there as they were.
TEST_F(SaveTest, AFailedWriteLeavesNothingHalfWritten) {
  std::ofstream(at("existing.png")) << "precious";
  fs::create_directories(dir_ / "folder.png");
  ASSERT_EQ(::mkfifo(at("pipe.png").c_str(), 0600), 0);
  // Taken after the file, folder and pipe are made, so each case can be compared with the full
  // starting state.
  const std::vector<std::string> before = names();
  const std::string not_regular = "not a regular file (a folder, device or pipe cannot be saved over)";
  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {at("gone/shot.png"), save_failed_text(at("gone/shot.png"), "No such file or directory")},
      {at("folder.png"), save_failed_text(at("folder.png"), not_regular)},
      {at("pipe.png"), save_failed_text(at("pipe.png"), not_regular)},
      {"/dev/null", save_failed_text("/dev/null", not_regular)},
      {"", save_failed_text("", "no file name")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    EXPECT_FALSE(write_file_whole(c.path, kPng, error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(names(), before);
  }
  EXPECT_EQ(content(at("existing.png")), "precious");
  EXPECT_EQ(save_failed_text("/home/someone/shot.png", "No space left on device"),
            "failed to save shot.png: No space left on device");
}

// The disk filling up halfway, as a file size limit makes it: the write stops
// with the system's reason, its partial file is removed and the old file stays.
TEST_F(SaveTest, ADiskFullHalfwayKeepsTheOldFile) {
  std::ofstream(at("existing.png")) << "precious";
  const std::vector<std::uint8_t> big(1 << 20, 0xab);
  struct rlimit old_limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct sigaction ignore {}, old_action {};
  // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the write
  // fail with EFBIG instead, which is the "File too large" checked below.
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &old_action), 0);
  struct rlimit limit = old_limit;
  // Only the soft limit drops, to 65536 bytes against the 1048576 to be written. The hard limit
  // stays, since a process without privileges could not raise it again afterwards.
  limit.rlim_cur = 64 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  std::string error;
  // The result is kept and checked only after the limit and the signal action are restored. Both
  // hold for the whole process, so they would otherwise also affect the test report and later
  // tests.
  const bool written = write_file_whole(at("existing.png"), big, error);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::sigaction(SIGXFSZ, &old_action, nullptr);
  EXPECT_FALSE(written);
  EXPECT_EQ(error, save_failed_text(at("existing.png"), "File too large"));
  EXPECT_EQ(names(), std::vector<std::string>{"existing.png"});
  EXPECT_EQ(content(at("existing.png")), "precious");
}

TEST(SaveDialogOptions, TheSuggestedNameWithoutFoldersAndAFilterForItsExtension) {
  struct Case {
    const char* suggested;
    const char* mime;
    std::optional<std::string> name;
    std::string filter;  // "" for none
    std::vector<std::string> extensions;
  };
  // Extensions are listed as typed, then in lower and upper case, without repeats: Png gives three
  // entries, png and SVG two each. A backslash ends a folder just as a slash does. A leading dot
  // alone or a trailing one makes no extension, so those names get no filter.
  const Case cases[] = {
      {"model.png", "image/png", "model.png", "PNG (*.png)", {"png", "PNG"}},
      {"Plan.SVG", "", "Plan.SVG", "SVG (*.svg)", {"SVG", "svg"}},
      {"shot.Png", "", "shot.Png", "PNG (*.png)", {"Png", "png", "PNG"}},
      {"../../etc/cron.d/job.png", "", "job.png", "PNG (*.png)", {"png", "PNG"}},
      {"C:\\Users\\x\\view.png", "", "view.png", "PNG (*.png)", {"png", "PNG"}},
      {"/etc/passwd", "", "passwd", "", {}},
      {"建物 1.png", "", "建物 1.png", "PNG (*.png)", {"png", "PNG"}},
      {".hidden", "", ".hidden", "", {}},
      {"trailing.", "", "trailing.", "", {}},
      {"", "", std::nullopt, "", {}},
      {"folder/", "", std::nullopt, "", {}},
      {"..", "", std::nullopt, "", {}},
      {"a/.", "", std::nullopt, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suggested);
    std::optional<DialogOptions> options = save_dialog_options(c.suggested, c.mime);
    // Must stop the test on a mismatch, because the lines below read both optionals.
    ASSERT_EQ(options.has_value(), c.name.has_value());
    if (!options) continue;
    EXPECT_EQ(options->action, DialogAction::Save);
    EXPECT_EQ(options->title, kSaveDialogTitle);
    EXPECT_EQ(options->suggested_name, *c.name);
    if (c.filter.empty()) {
      EXPECT_TRUE(options->filters.empty());
      continue;
    }
    ASSERT_EQ(options->filters.size(), 1u);
    EXPECT_EQ(options->filters[0].name, c.filter);
    EXPECT_EQ(options->filters[0].extensions, c.extensions);
    // Without a type the list must be empty, not hold one empty string.
    EXPECT_EQ(options->filters[0].mime_types,
              *c.mime ? std::vector<std::string>{c.mime} : std::vector<std::string>{});
  }
}

TEST(SaveBytes, Base64TextDecodesToExactlyItsBytes) {
  // Empty text is valid and gives no bytes, which differs from nullopt. In AR== the R is 17,
  // binary 010001: its top two bits finish the byte 1 and the low four, 0001, are left over. They
  // must be zero, as in AQ==, where Q is 16. The last row passes its length because a plain
  // literal would end at the zero.
  const std::pair<std::string_view, std::optional<Bytes>> cases[] = {
      {"", Bytes{}},
      {"AQID", Bytes{1, 2, 3}},
      {"AQIDBA==", Bytes{1, 2, 3, 4}},
      {"AQIDBAU=", Bytes{1, 2, 3, 4, 5}},
      {"iVBORw0KGgr/AA==", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0xff, 0}},
      {"+/+/", Bytes{0xfb, 0xff, 0xbf}},
      {"AQI", std::nullopt},        // not a whole group
      {"AQ=D", std::nullopt},       // padding inside
      {"A===", std::nullopt},       // more padding than a group has
      {"AQID\n", std::nullopt},     // line breaks are not expected
      {"AQ-_", std::nullopt},       // the URL alphabet is not this one
      {"AR==", std::nullopt},       // bits under the padding set: not an encoder's output
      {std::string_view("AQ\0D", 4), std::nullopt},
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(decode_base64(text), bytes) << text;
}

}  // namespace
