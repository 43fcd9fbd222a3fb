/*
 * Binds a control to its stored layout entry, fits its bounds and makes its child window. The
 * constructor copies the entry's bounds; scaling and text fitting change only that copy, so they
 * must run before CreateHandle passes it on.
 */
#include "controls.h"

#include "form.h"
#include "window_class.h"

namespace forms {

Control::Control(Form& form, int id)
    : layout_(form.Adopt(*this, id)),
      left_(layout_.left),
      top_(layout_.top),
      width_(layout_.width),
      height_(layout_.height) {}

bool Control::Visible() const {
  if (hwnd_ == nullptr) return layout_.visible;
  return (GetWindowLongW(hwnd_, GWL_STYLE) & WS_VISIBLE) != 0;
}

// Without a window this does nothing, and the layout's flag still decides.
void Control::Show(bool visible) {
  if (hwnd_ != nullptr) ShowWindow(hwnd_, visible ? SW_SHOW : SW_HIDE);
}

// Scales edges, not sizes, so touching controls still touch after rounding: at 3/2, left 1 and
// width 1 give edges 2 and 3, hence width 1, not 2.
void Control::ScaleEdges(int multiplier, int divisor) {
  int right = MulDiv(left_ + width_, multiplier, divisor);
  int bottom = MulDiv(top_ + height_, multiplier, divisor);
  left_ = MulDiv(left_, multiplier, divisor);
  top_ = MulDiv(top_, multiplier, divisor);
  width_ = right - left_;
  height_ = bottom - top_;
}

void Control::CreateHandle(HWND parent, HFONT font) {
  hwnd_ = CreateWindowExW(0, WindowClass(), layout_.caption,
                          WS_CHILD | (layout_.visible ? WS_VISIBLE : 0) | WindowStyle(), left_,
                          top_, width_, height_, parent,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(layout_.id)), Instance(),
                          /*lpParam=*/nullptr);
  if (hwnd_ == nullptr) throw WindowRefused(kErrorCreatingWindow);
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

void StaticText::AdjustSize(HFONT font) {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  const std::wstring caption = layout_.caption;
  GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &size);
  // The caller's font must leave the screen DC before its release.
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  width_ = size.cx + 4 * GetSystemMetrics(SM_CXBORDER);
  height_ = size.cy + 4 * GetSystemMetrics(SM_CYBORDER);
}

}  // namespace forms
