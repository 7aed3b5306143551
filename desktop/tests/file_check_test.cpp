#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <cmath>

#include <gtest/gtest.h>

#include "file_check.h"

namespace fs = std::filesystem;
using namespace quarnix::desktop;

namespace {

class FileCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("quarnix-file-check-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "folder");
    std::ofstream(dir_ / "model.ifc", std::ios::binary) << "ISO-10303-21;";
    std::ofstream(dir_ / "empty.ifc");
    ASSERT_EQ(::mkfifo(at("pipe.ifc").c_str(), 0600), 0);
    // Sparse: no disk space is used, but the size is what fstat reports.
    for (auto [name, size] : {std::pair{"at-limit.ifc", kMaxInputBytes},
                              std::pair{"over-limit.ifc", kMaxInputBytes + 1}}) {
      std::ofstream(dir_ / name).close();
      fs::resize_file(dir_ / name, size);
    }
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string at(const char* name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

TEST_F(FileCheckTest, OnlyARegularFileWithinTheCeilingIsOpened) {
  struct Case {
    const char* name;
    std::string error;  // empty when the file opens
    std::uint64_t size;
  };
  const Case cases[] = {
      {"model.ifc", "", 13},
      {"empty.ifc", "", 0},
      {"at-limit.ifc", "", kMaxInputBytes},
      // The FIFO has no writer: a blocking open would never return.
      {"pipe.ifc", not_regular_file_text("shown"), 0},
      {"folder", not_regular_file_text("shown"), 0},
      {"over-limit.ifc", too_large_text("shown", kMaxInputBytes + 1), 0},
      {"missing.ifc", "failed to read shown: No such file or directory", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    CheckedFile file = open_checked_file(at(c.name), "shown", error);
    EXPECT_EQ(error, c.error);
    if (c.error.empty()) {
      ASSERT_GE(file.fd, 0);
      EXPECT_EQ(file.size, c.size);
      ::close(file.fd);
    } else {
      EXPECT_EQ(file.fd, -1);
    }
  }
}

TEST(FileCheck, DevicesAreRefusedBeforeAnyByteIsRead) {
  for (const char* device : {"/dev/zero", "/dev/null", "/dev/urandom"}) {
    SCOPED_TRACE(device);
    std::string error;
    EXPECT_EQ(open_checked_file(device, device, error).fd, -1);
    EXPECT_EQ(error, not_regular_file_text(device));
  }
}

// A link in place of the file or of a folder on its path (put there after the
// file was granted and its path resolved) is refused, never followed.
TEST_F(FileCheckTest, ALinkOnThePathIsRefusedNotFollowed) {
  fs::create_symlink(dir_ / "model.ifc", dir_ / "link.ifc");
  fs::create_symlink(dir_, dir_ / "folder-link");
  fs::create_symlink(dir_ / "missing.ifc", dir_ / "dangling.ifc");
  for (const std::string& p : {at("link.ifc"), at("folder-link") + "/model.ifc", at("dangling.ifc")}) {
    SCOPED_TRACE(p);
    std::string error;
    EXPECT_EQ(open_checked_file(p, "shown", error).fd, -1);
    EXPECT_EQ(error, replaced_by_link_text("shown"));
  }
  // Only resolved absolute paths are opened.
  std::string error;
  EXPECT_EQ(open_checked_file("model.ifc", "shown", error).fd, -1);
  EXPECT_EQ(error, "failed to read shown: No such file or directory");
}

// The host's ceiling is what the engine's module can take: read back from its
// glue, the memory cap, the module's own start, and what an open reserves per
// input byte.
TEST(FileCheck, TheCeilingIsWhatTheEnginesModuleCanHold) {
  std::ifstream in(QUARNIX_ENGINE_GLUE);
  ASSERT_TRUE(in) << QUARNIX_ENGINE_GLUE;
  std::stringstream text;
  text << in.rdbuf();
  const std::string glue = text.str();
  auto number = [&](const char* name) {
    std::smatch m;
    const std::regex re(std::string("const ") + name + R"( = ([0-9.]+);)");
    EXPECT_TRUE(std::regex_search(glue, m, re)) << name;
    return m.empty() ? 0.0 : std::stod(m[1].str());
  };
  const double page = number("PAGE"), max_pages = number("MODULE_MAX_PAGES"),
               min_pages = number("MODULE_MIN_PAGES"), per_byte = number("OPEN_BYTES_PER_INPUT_BYTE");
  EXPECT_EQ(page, double(kEnginePageBytes));
  EXPECT_EQ(max_pages * page, double(kEngineMemoryBytes));
  EXPECT_EQ(min_pages * page, double(kEngineInitialMemoryBytes));
  EXPECT_EQ(per_byte, double(kEngineOpenBytesPerInputByteNum) / double(kEngineOpenBytesPerInputByteDen));
  // The largest input whose reservation (as the glue computes it) still fits
  // beside the module's own memory, and one byte more does not.
  const double room = max_pages * page - min_pages * page;
  auto need = [&](double size) { return std::ceil(size * per_byte) + page; };
  EXPECT_LE(need(double(kMaxInputBytes)), room);
  EXPECT_GT(need(double(kMaxInputBytes + 1)), room);
}

TEST(FileCheck, TheRefusalsNameTheFileAndTheLimit) {
  EXPECT_EQ(too_large_text("/m/big.ifc", 1073741824u),
            "failed to read /m/big.ifc: the file is 1073741824 bytes, larger than the 637 MiB "
            "(668456960 bytes) the viewer's engine can hold");
  EXPECT_EQ(not_regular_file_text("/dev/zero"),
            "failed to read /dev/zero: not a regular file (only a file can be opened, not a folder, "
            "device or pipe)");
}

}  // namespace
