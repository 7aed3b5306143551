/*
 * Checks is_own_origin against a table of addresses and expected answers: the quarnix scheme with
 * exactly the host app passes, whatever the path, query or letter case.
 */
#include <gtest/gtest.h>

#include "origin.h"

using quarnix::desktop::is_own_origin;

// The navigation check and the request handler share this answer, so one
// table covers both.
TEST(Origin, TheAppsSchemeAndHostInAnyCaseAndNothingElse) {
  // The refused quarnix rows differ in one part each: another host, a longer host, a port, an
  // empty host, no slashes.
  const std::pair<const char*, bool> cases[] = {
      {"quarnix://app/index.html", true},
      {"quarnix://APP/", true},
      {"QUARNIX://App/assets/x.js", true},
      {"quarnix://app", true},
      {"quarnix://app/%E6%9C%AA.ifc?x=1#y", true},
      {"quarnix://other/index.html", false},
      {"quarnix://app.evil/index.html", false},
      {"quarnix://app:8080/index.html", false},
      {"quarnix:///index.html", false},
      {"quarnix:app/index.html", false},
      {"https://app/index.html", false},
      {"file:///etc/passwd", false},
      {"about:blank", false},
      {"", false},
      {"not a uri", false},
      {nullptr, false},
  };
  for (const auto& [uri, own] : cases) EXPECT_EQ(is_own_origin(uri), own) << (uri ? uri : "(null)");
}
