#include "read_tickets.h"

#include <gio/gunixinputstream.h>

#include "file_check.h"

namespace quarnix::desktop {

namespace {

// A stream that ends after the number of bytes the file had when it was
// checked. A file that grows while it is read (one still being written, or a
// kernel file that reports no size and then has endless content) cannot push
// more past the check than the check allowed.
struct BoundedStream {
  GInputStream parent;
  GInputStream* base;
  gint64 left;
};
struct BoundedStreamClass {
  GInputStreamClass parent;
};

void bounded_pollable_init(GPollableInputStreamInterface* iface);

// Pollable, and always readable: the web view reads a scheme reply in small pieces
// (a few KiB each) with asynchronous reads, and a stream that is not pollable gets
// each of those reads run on a worker thread and handed back through the main loop.
// A regular file's read does not block for long, so it is done on the spot.
G_DEFINE_TYPE_WITH_CODE(BoundedStream, bounded_stream, G_TYPE_INPUT_STREAM,
                        G_IMPLEMENT_INTERFACE(G_TYPE_POLLABLE_INPUT_STREAM, bounded_pollable_init))

gssize bounded_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                    GError** error) {
  auto* self = reinterpret_cast<BoundedStream*>(stream);
  if (self->left <= 0) return 0;
  if (count > guint64(self->left)) count = gsize(self->left);
  gssize n = g_input_stream_read(self->base, buffer, count, cancellable, error);
  if (n > 0) self->left -= n;
  return n;
}

gboolean bounded_close(GInputStream* stream, GCancellable* cancellable, GError** error) {
  return g_input_stream_close(reinterpret_cast<BoundedStream*>(stream)->base, cancellable, error);
}

void bounded_finalize(GObject* object) {
  g_object_unref(reinterpret_cast<BoundedStream*>(object)->base);
  G_OBJECT_CLASS(bounded_stream_parent_class)->finalize(object);
}

void bounded_stream_class_init(BoundedStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = bounded_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = bounded_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = bounded_close;
}

void bounded_stream_init(BoundedStream*) {}

gboolean bounded_can_poll(GPollableInputStream*) { return TRUE; }
gboolean bounded_is_readable(GPollableInputStream*) { return TRUE; }
GSource* bounded_create_source(GPollableInputStream* stream, GCancellable* cancellable) {
  GSource* ready = g_timeout_source_new(0);
  GSource* source = g_pollable_source_new_full(stream, ready, cancellable);
  g_source_unref(ready);
  return source;
}
gssize bounded_read_nonblocking(GPollableInputStream* stream, void* buffer, gsize count, GError** error) {
  return bounded_read(G_INPUT_STREAM(stream), buffer, count, nullptr, error);
}

void bounded_pollable_init(GPollableInputStreamInterface* iface) {
  iface->can_poll = bounded_can_poll;
  iface->is_readable = bounded_is_readable;
  iface->create_source = bounded_create_source;
  iface->read_nonblocking = bounded_read_nonblocking;
}

// Takes `base`.
GInputStream* bounded_stream_new(GInputStream* base, gint64 size) {
  auto* self = static_cast<BoundedStream*>(g_object_new(bounded_stream_get_type(), nullptr));
  self->base = base;
  self->left = size;
  return G_INPUT_STREAM(self);
}

}  // namespace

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
  Ticket ticket{bounded_stream_new(g_unix_input_stream_new(file.fd, TRUE), gint64(file.size)),
                gint64(file.size)};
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
