/*
 * Checks ReadTickets on real files: issue checks a path and gives a URL, redeem trades that URL
 * for a stream and a size, and a second redeem gives nothing. The fixture's folder carries the
 * process id and is removed after each test.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "file_check.h"
#include "read_tickets.h"

namespace fs = std::filesystem;
using namespace quarnix::desktop;

namespace {

std::string read_all(GInputStream* stream) {
  std::string out;
  char buffer[4096];
  for (;;) {
    gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
    // Zero is the end of the stream and a negative count an error, so a failed read shows up as a
    // shorter text.
    if (n <= 0) break;
    out.append(buffer, size_t(n));
  }
  return out;
}

class ReadTicketsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("quarnix-tickets-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string at(const char* name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

TEST_F(ReadTicketsTest, ATicketDeliversTheFileAsItWasCheckedOnce) {
  std::ofstream(at("model.ifc"), std::ios::binary) << "ISO-10303-21;";
  ReadTickets tickets;
  std::string error;
  auto url = tickets.issue(at("model.ifc"), "model.ifc", error);
  ASSERT_TRUE(url) << error;
  EXPECT_EQ(url->rfind(kReadTicketPrefix, 0), 0u);
  // Bytes written after the check do not come through.
  std::ofstream(at("model.ifc"), std::ios::binary | std::ios::app) << "appended later";
  auto ticket = tickets.redeem(*url);
  ASSERT_TRUE(ticket);
  // The 13 bytes are ISO-10303-21; alone, without the text appended after issue().
  EXPECT_EQ(ticket->size, 13);
  EXPECT_EQ(read_all(ticket->stream), "ISO-10303-21;");
  g_object_unref(ticket->stream);
  EXPECT_FALSE(tickets.redeem(*url));
}

TEST_F(ReadTicketsTest, NoTicketForWhatTheCheckRefuses) {
  // Nobody writes to this pipe, so a plain blocking open for reading would hang the test.
  ASSERT_EQ(::mkfifo(at("pipe.ifc").c_str(), 0600), 0);
  ReadTickets tickets;
  std::string error;
  EXPECT_FALSE(tickets.issue(at("pipe.ifc"), "pipe.ifc", error));
  EXPECT_EQ(error, not_regular_file_text("pipe.ifc"));
}

}  // namespace
