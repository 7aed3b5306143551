// Answers the web view's requests on the application's own URL scheme from
// the packaged assets.
#pragma once

#include <webkit2/webkit2.h>

#include "read_tickets.h"
#include "save_uploads.h"

namespace quarnix::desktop {

// Registers the scheme on `context` and marks it secure and same-origin
// capable, so the page's module script, fetches and engine module load from it.
// Paths under the ticket prefix are answered from `tickets`; a save's bytes
// posted to kSaveUploadPath go to `uploads`. Both must outlive the context.
struct SchemeStores {
  ReadTickets& tickets;
  SaveUploads& uploads;
};
void register_asset_scheme(WebKitWebContext* context, SchemeStores& stores);

}  // namespace quarnix::desktop
