// Whether an address is on the page's own origin. The navigation check and
// the scheme's request handler both ask this one function: were they to
// compare differently (one ignoring case, the other not), a navigation could
// pass the first and leave the window on a page the second never serves.
#pragma once

namespace quarnix::desktop {

// True when `uri` has the application's scheme and host, in any letter case,
// and no port.
bool is_own_origin(const char* uri);

}  // namespace quarnix::desktop
