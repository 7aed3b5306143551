/*
 * Exercises whole-file reading and writing against real files on disk, checking the returned flag,
 * the bytes and the exact stderr text together. Each test gets a fresh scratch directory holding
 * one subdirectory, which stands in for a path that exists but cannot be read or written as a
 * file. Reads go through a helper that captures stderr around the call, so a successful read must
 * also be silent.
 */
#include "cli/file_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/json_writer.h"


namespace fs = std::filesystem;
using quarnix::cli::read_file;
using quarnix::cli::write_bytes;
using quarnix::cli::write_file;
using quarnix::cli::kMaxFileBytes;

namespace {

class CliFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's files.
    dir_ = fs::temp_directory_path() / ("quarnix-cli-io-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "folder");
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string at(const char* name) const { return (dir_ / name).string(); }

  // What read_file said on stderr, and whether it succeeded.
  static std::pair<bool, std::string> read(const std::string& path, std::vector<uint8_t>& out) {
    ::testing::internal::CaptureStderr();
    // The call has to finish before the capture is collected, so its result is held in a local
    // first.
    const bool ok = read_file(path, out);
    return {ok, ::testing::internal::GetCapturedStderr()};
  }

  fs::path dir_;
};

TEST_F(CliFileTest, ARegularFileIsReadWhole) {
  // The explicit length carries the write past the embedded zero byte; a plain C string would end
  // after "ISO".
  std::ofstream(at("model.ifc"), std::ios::binary).write("ISO\0\xff\n", 6);
  std::ofstream(at("empty.ifc")).close();
  // Starts non-empty so that a read which appended instead of replacing would fail the comparison.
  std::vector<uint8_t> bytes{9, 9};
  EXPECT_EQ(read(at("model.ifc"), bytes), std::make_pair(true, std::string()));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{'I', 'S', 'O', 0, 0xff, '\n'}));
  EXPECT_EQ(read(at("empty.ifc"), bytes), std::make_pair(true, std::string()));
  EXPECT_TRUE(bytes.empty());
}

// Each is refused before a byte is read: /dev/zero would fill memory without
// end, and the FIFO has no writer, so a blocking open would never return.
TEST_F(CliFileTest, AnythingButARegularFileWithinTheCeilingIsRefusedBeforeReading) {
  ASSERT_EQ(::mkfifo(at("pipe.ifc").c_str(), 0600), 0);
  std::ofstream(at("huge.ifc")).close();
  // One byte past the ceiling, 2147483648 + 1 = 2147483649, is the smallest size that must be
  // refused.
  fs::resize_file(at("huge.ifc"), kMaxFileBytes + 1);  // sparse: no disk used
  const std::string too_large = "the file is 2147483649 bytes, larger than the 2 GiB (2147483648 bytes) the tool can open";
  const std::pair<std::string, std::string> cases[] = {
      {"/dev/zero", "not a regular file (a device, pipe or socket)"},
      {at("pipe.ifc"), "not a regular file (a device, pipe or socket)"},
      {at("folder"), "Is a directory"},
      {at("huge.ifc"), too_large},
      {at("missing.ifc"), "No such file or directory"},
  };
  for (const auto& [path, reason] : cases) {
    SCOPED_TRACE(path);
    std::vector<uint8_t> bytes;
    EXPECT_EQ(read(path, bytes), std::make_pair(false, quarnix::error_envelope("cannot read " + path + ": " + reason) + "\n"));
    EXPECT_TRUE(bytes.empty());
  }
}

TEST_F(CliFileTest, AnEmptyBlobIsWrittenAsAnEmptyFile) {
  const std::vector<uint8_t> none;
  ASSERT_TRUE(write_file(at("blob.bin"), none));
  EXPECT_TRUE(fs::exists(at("blob.bin")));
  EXPECT_EQ(fs::file_size(at("blob.bin")), 0u);
  EXPECT_TRUE(write_bytes(stdout, none));

  const std::vector<uint8_t> some{1, 2, 3};
  ASSERT_TRUE(write_file(at("blob.bin"), some));
  EXPECT_EQ(fs::file_size(at("blob.bin")), 3u);

  ::testing::internal::CaptureStderr();
  // A directory cannot be opened for writing, so the failure comes from the open and carries the
  // system's reason.
  EXPECT_FALSE(write_file(at("folder"), some));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            quarnix::error_envelope("cannot write " + at("folder") + ": Is a directory") + "\n");
}

}  // namespace
