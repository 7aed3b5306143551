#include "read_tickets.h"

namespace quarnix::desktop {

ReadTickets::~ReadTickets() {
  for (Entry& e : pending_) g_object_unref(e.ticket.stream);
}

std::optional<std::string> ReadTickets::issue(const std::string& path, const std::string& shown,
                                              std::string& error) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* err = nullptr;
  GFileInputStream* stream = g_file_read(file, nullptr, &err);
  g_object_unref(file);
  if (!stream) {
    error = "failed to read " + shown + ": " + err->message;
    g_error_free(err);
    return std::nullopt;
  }
  Ticket ticket{G_INPUT_STREAM(stream), -1};
  if (GFileInfo* info =
          g_file_input_stream_query_info(stream, G_FILE_ATTRIBUTE_STANDARD_SIZE, nullptr, nullptr)) {
    ticket.size = g_file_info_get_size(info);
    g_object_unref(info);
  }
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
