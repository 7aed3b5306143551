/*
 * Sends pointer moves and button 1 events through XTest on GDK's own X connection.
 */
#include "test_pointer.h"

#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace quarnix::desktop::test_pointer {

namespace {
Display* display() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }
}  // namespace

void move_test_pointer(int x, int y) {
  XTestFakeMotionEvent(display(), -1, x, y, 0);
  // Xlib buffers requests; the flush sends this one now.
  XFlush(display());
}

void press_test_button(bool down) {
  XTestFakeButtonEvent(display(), 1, down ? True : False, 0);
  XFlush(display());
}

}  // namespace quarnix::desktop::test_pointer
