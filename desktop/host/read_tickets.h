// Hands a chosen file's bytes to the page. The command reply channel carries
// only plain values, so a permitted read opens the file and issues a one-time
// ticket: a path on the page's own origin that the bridge fetches at once,
// streaming the file into the page without another copy in between. The file
// is read on a thread of its own (see read_tickets.cpp), never on the window's.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include <gio/gio.h>

namespace quarnix::desktop {

// URL paths under this prefix are tickets, never packaged assets.
inline constexpr std::string_view kReadTicketPrefix = "/__native__/read/";

class ReadTickets {
 public:
  struct Ticket {
    GInputStream* stream = nullptr;  // owned by whoever redeemed the ticket
    gint64 size = -1;                // the file's size when it was checked
  };

  ReadTickets() = default;
  ReadTickets(const ReadTickets&) = delete;
  ReadTickets& operator=(const ReadTickets&) = delete;
  ~ReadTickets();

  // Opens `file` for reading; the ticket's URL path, or none with `error` set
  // to the host's text (naming the file as `shown`) when it cannot be opened or
  // is not a regular file within the viewer's size ceiling (see file_check.h).
  // `size`, when given, gets the number of bytes the ticket will deliver.
  std::optional<std::string> issue(const std::string& file, const std::string& shown,
                                   std::string& error, std::uint64_t* size = nullptr);
  // The ticket at `url_path`, once; none for an unknown or used ticket.
  std::optional<Ticket> redeem(std::string_view url_path);

 private:
  struct Entry {
    std::string url_path;
    Ticket ticket;
  };
  // Tickets nobody fetched are dropped oldest first, so a page that never
  // redeems them cannot pile up open files.
  static constexpr std::size_t kMaxPending = 8;
  std::deque<Entry> pending_;
};

}  // namespace quarnix::desktop
