/*
 * Swaps the cursor for the object's lifetime, then empties the thread's queue of input, one
 * message range at a time.
 */
#include "busy_scope.h"

namespace forms {

BusyScope::BusyScope() : previous_(SetCursor(LoadCursorW(nullptr, IDC_WAIT))) {}

BusyScope::~BusyScope() {
  SetCursor(previous_);
  const UINT ranges[][2] = {{WM_KEYFIRST, WM_KEYLAST},
                            {WM_MOUSEFIRST, WM_MOUSELAST},
                            {WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK}};
  for (const auto& range : ranges) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, range[0], range[1], PM_REMOVE)) {
      if (msg.message == WM_QUIT) {  // fetched whatever the filter: keep it
        // Looping on after this repost would fetch the same quit again, without end.
        PostQuitMessage(static_cast<int>(msg.wParam));
        return;
      }
    }
  }
}

}  // namespace forms
