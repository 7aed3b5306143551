#include "read_tickets.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <gio/gunixinputstream.h>

#include "file_check.h"

namespace quarnix::desktop {

namespace {

// Copies a checked file into a socket on a thread of its own: the window's
// thread only ever takes bytes that are already there (the socket's end is
// pollable, so the web view waits for it without blocking), and never waits
// for the disk. At most the size the file had when it was checked is copied,
// so a file that grows while it is read (one still being written, or a kernel
// file that reports no size and then has endless content) cannot push more
// past the check than the check allowed. When the reader goes away (the page
// never fetched its ticket, or stopped reading), the next write fails and the
// copy ends.
struct Copy {
  int file;
  int socket;
  std::uint64_t left;
};

gpointer copy_file(gpointer data) {
  std::unique_ptr<Copy> copy(static_cast<Copy*>(data));
  std::vector<char> buffer(1 << 20);
  while (copy->left > 0) {
    const std::size_t want = std::size_t(std::min<std::uint64_t>(copy->left, buffer.size()));
    const ssize_t got = ::read(copy->file, buffer.data(), want);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    copy->left -= std::uint64_t(got);
    bool open = true;
    for (ssize_t at = 0; at < got && open;) {
      // MSG_NOSIGNAL: a reader that went away is an error here, not a SIGPIPE.
      const ssize_t sent = ::send(copy->socket, buffer.data() + at, std::size_t(got - at), MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      if (sent <= 0) open = false;
      else at += sent;
    }
    if (!open) break;
  }
  ::close(copy->file);
  ::close(copy->socket);
  return nullptr;
}

// Takes `fd`; the stream the web view reads, or null with errno set.
GInputStream* copied_stream(int fd, std::uint64_t size) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return nullptr;
  }
  ::shutdown(ends[0], SHUT_WR);
  ::shutdown(ends[1], SHUT_RD);
  // Room for a few pieces in flight, so the copy is not woken for every read.
  const int room = 4 << 20;
  ::setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
  GError* error = nullptr;
  GThread* thread = g_thread_try_new("quarnix-read", copy_file, new Copy{fd, ends[1], size}, &error);
  if (!thread) {
    g_error_free(error);
    ::close(fd);
    ::close(ends[0]);
    ::close(ends[1]);
    errno = EAGAIN;
    return nullptr;
  }
  g_thread_unref(thread);
  return g_unix_input_stream_new(ends[0], TRUE);
}

}  // namespace

ReadTickets::~ReadTickets() {
  for (Entry& e : pending_) g_object_unref(e.ticket.stream);
}

std::optional<std::string> ReadTickets::issue(const std::string& path, const std::string& shown,
                                              std::string& error, std::uint64_t* size) {
  // Checked on the opened descriptor before a byte is read: a pipe, a device
  // or an oversize file is refused at once instead of freezing the window or
  // streaming without end.
  CheckedFile file = open_checked_file(path, shown, error);
  if (file.fd < 0) return std::nullopt;
  GInputStream* stream = copied_stream(file.fd, file.size);
  if (!stream) {
    error = "failed to read " + shown + ": " + std::strerror(errno);
    return std::nullopt;
  }
  Ticket ticket{stream, gint64(file.size)};
  if (size) *size = file.size;
  gchar* token = g_uuid_string_random();
  std::string url_path = std::string(kReadTicketPrefix) + token;
  g_free(token);
  if (pending_.size() == kMaxPending) {
    g_object_unref(pending_.front().ticket.stream);
    pending_.pop_front();
  }
  pending_.push_back({url_path, ticket});
  return url_path;
}

std::optional<ReadTickets::Ticket> ReadTickets::redeem(std::string_view url_path) {
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    if (it->url_path == url_path) {
      Ticket t = it->ticket;
      pending_.erase(it);
      return t;
    }
  }
  return std::nullopt;
}

}  // namespace quarnix::desktop
