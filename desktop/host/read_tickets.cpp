#include "read_tickets.h"

#include <gio/gunixinputstream.h>

#include "file_check.h"

namespace quarnix::desktop {

ReadTickets::~ReadTickets() {
  for (Entry& e : pending_) g_object_unref(e.ticket.stream);
}

std::optional<std::string> ReadTickets::issue(const std::string& path, const std::string& shown,
                                              std::string& error) {
  // Checked on the opened descriptor before a byte is read: a pipe, a device
  // or an oversize file is refused at once instead of freezing the window or
  // streaming without end.
  CheckedFile file = open_checked_file(path, shown, error);
  if (file.fd < 0) return std::nullopt;
  Ticket ticket{g_unix_input_stream_new(file.fd, TRUE), gint64(file.size)};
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
