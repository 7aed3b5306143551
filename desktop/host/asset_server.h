// Answers the web view's requests on the application's own URL scheme from
// the packaged assets.
#pragma once

#include <webkit2/webkit2.h>

#include "read_tickets.h"

namespace quarnix::desktop {

// Registers the scheme on `context` and marks it secure and same-origin
// capable, so the page's module script, fetches and engine module load from it.
// Paths under the ticket prefix are answered from `tickets`, which must
// outlive the context.
void register_asset_scheme(WebKitWebContext* context, ReadTickets& tickets);

}  // namespace quarnix::desktop
