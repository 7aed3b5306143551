/*
 * Holds uploaded bytes in memory under random tokens, oldest first, until they are taken once or
 * pushed out by newer uploads.
 */
#include "save_uploads.h"

#include <utility>

#include <glib.h>

namespace quarnix::desktop {

std::string SaveUploads::put(Bytes bytes) {
  gchar* uuid = g_uuid_string_random();
  std::string token = uuid;
  g_free(uuid);
  // Evicting before the push caps the queue at four: a fifth upload drops the first, whose token
  // then gets null.
  if (pending_.size() == kMaxPending) pending_.pop_front();
  pending_.push_back({token, std::make_shared<const Bytes>(std::move(bytes))});
  return token;
}

std::shared_ptr<const Bytes> SaveUploads::take(std::string_view token) {
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    if (it->token == token) {
      std::shared_ptr<const Bytes> bytes = std::move(it->bytes);
      pending_.erase(it);
      return bytes;
    }
  }
  return nullptr;
}

std::string upload_too_large_text() {
  return "cannot save: the file would be larger than the 1 GiB (" + std::to_string(kMaxSaveBytes) +
         " bytes) the app saves";
}

}  // namespace quarnix::desktop
