// AutoScroll: scroll bars appear when a visible control reaches beyond the
// client area, and scrolling moves the controls.
#include <algorithm>

#include "form.h"

namespace forms {

namespace {

constexpr int kScrollLine = 8;

}  // namespace

void Form::UpdateScrollBars() {
  HWND hwnd = Handle();
  // SetScrollInfo below may show or hide a bar, which resizes the client area and sends WM_SIZE
  // straight back here; the flag makes that nested call return.
  if (hwnd == nullptr || updating_scroll_) return;
  updating_scroll_ = true;
  int right = 0, bottom = 0;
  for (Control* c : controls_) {
    if (c->Handle() == nullptr || !c->Visible()) continue;
    right = std::max(right, c->Left() + c->Width());
    bottom = std::max(bottom, c->Top() + c->Height());
  }
  // Decide both bars from the area without bars, since each bar narrows the
  // room for the other; then the page sizes agree with what is shown.
  RECT client;
  GetClientRect(hwnd, &client);
  LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
  const int bar_w = GetSystemMetrics(SM_CXVSCROLL), bar_h = GetSystemMetrics(SM_CYHSCROLL);
  // The client area leaves out bars already shown, so their thickness is added back.
  const int full_w = client.right + ((style & WS_VSCROLL) ? bar_w : 0);
  const int full_h = client.bottom + ((style & WS_HSCROLL) ? bar_h : 0);
  bool need_h = right > full_w, need_v = bottom > full_h;
  int page_w = full_w, page_h = full_h;
  // One bar can force the other, so a second pass settles the pages. With 17-pixel bars, a 400 by
  // 300 area and controls reaching 395 by 500, only the vertical bar is needed at first; it cuts
  // the width to 383, which calls for the horizontal one, and the second pass cuts the height to
  // 283.
  for (int pass = 0; pass < 2; ++pass) {
    page_w = full_w - (need_v ? bar_w : 0);
    page_h = full_h - (need_h ? bar_h : 0);
    need_h = right > page_w;
    need_v = bottom > page_h;
  }
  SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE};
  si.nMin = 0;
  // nMax is inclusive, hence the 1 taken off; Windows hides a bar whose page covers its whole
  // range.
  si.nMax = right - 1;
  si.nPage = static_cast<UINT>(std::max(page_w, 0));
  SetScrollInfo(hwnd, SB_HORZ, &si, TRUE);
  si.nMax = bottom - 1;
  si.nPage = static_cast<UINT>(std::max(page_h, 0));
  SetScrollInfo(hwnd, SB_VERT, &si, TRUE);
  // A larger page may have made Windows lower the position, so it is read back and the controls
  // follow.
  SCROLLINFO h{sizeof h, SIF_POS}, v{sizeof v, SIF_POS};
  GetScrollInfo(hwnd, SB_HORZ, &h);
  GetScrollInfo(hwnd, SB_VERT, &v);
  updating_scroll_ = false;
  ScrollTo(h.nPos, v.nPos);
}

void Form::ScrollTo(int x, int y) {
  if (x == scroll_x_ && y == scroll_y_) return;
  scroll_x_ = x;
  scroll_y_ = y;
  for (Control* c : controls_) {
    if (c->Handle() == nullptr) continue;
    // Left and Top stay unscrolled: a control at 100 with x 40 goes to 60.
    SetWindowPos(c->Handle(), nullptr, c->Left() - x, c->Top() - y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  InvalidateRect(Handle(), nullptr, TRUE);
}

void Form::OnScroll(int bar, int request) {
  HWND hwnd = Handle();
  SCROLLINFO si{sizeof si, SIF_ALL};
  GetScrollInfo(hwnd, bar, &si);
  int pos = si.nPos;
  switch (request) {
    case SB_LINEUP: pos -= kScrollLine; break;
    case SB_LINEDOWN: pos += kScrollLine; break;
    case SB_PAGEUP: pos -= static_cast<int>(si.nPage); break;
    case SB_PAGEDOWN: pos += static_cast<int>(si.nPage); break;
    case SB_THUMBTRACK:
    // nTrackPos has the full 32 bits; the message carries only 16.
    case SB_THUMBPOSITION: pos = si.nTrackPos; break;
    case SB_TOP: pos = si.nMin; break;
    case SB_BOTTOM: pos = si.nMax; break;
    default: return;
  }
  SCROLLINFO set{sizeof set, SIF_POS};
  set.nPos = pos;
  SetScrollInfo(hwnd, bar, &set, TRUE);
  GetScrollInfo(hwnd, bar, &set);  // clamped by the system
  if (bar == SB_HORZ) {
    ScrollTo(set.nPos, scroll_y_);
  } else {
    ScrollTo(scroll_x_, set.nPos);
  }
}

}  // namespace forms
