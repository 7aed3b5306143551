// The X server's test pointer, for driving a drag as a person would. Kept
// apart because the X headers define macros (None, Bool) that clash with
// other headers.
#pragma once

namespace quarnix::desktop::test_pointer {

void move_test_pointer(int x, int y);
void press_test_button(bool down);

}  // namespace quarnix::desktop::test_pointer
