#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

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

TEST(FileCheck, TheRefusalsNameTheFileAndTheLimit) {
  EXPECT_EQ(too_large_text("/m/big.ifc", 2147483649u),
            "failed to read /m/big.ifc: the file is 2147483649 bytes, larger than the 2 GiB "
            "(2147483648 bytes) the viewer can open");
  EXPECT_EQ(not_regular_file_text("/dev/zero"),
            "failed to read /dev/zero: not a regular file (only a file can be opened, not a folder, "
            "device or pipe)");
}

}  // namespace
