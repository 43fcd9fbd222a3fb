/*
 * Gives a form's controls their bounds, windows and clicks. A control starts from its stored
 * layout, may have its edges scaled and its size fitted to its text, and only then gets a window
 * made from the final bounds. From then on hwnd_ decides whether a change of visibility also
 * reaches the screen.
 */
#include "controls.h"

#include "form.h"
#include "question_store/errors.h"
#include "window_class.h"

namespace forms {

TControl::TControl(TForm* parent, const ControlLayout& layout)
    : parent_(parent),
      name_(layout.name),
      caption_(layout.caption != nullptr ? layout.caption : L""),
      left_(layout.left),
      top_(layout.top),
      width_(layout.width),
      height_(layout.height),
      tab_order_(layout.tab_order),
      visible_(layout.visible) {}

void TControl::SetVisible(bool visible) {
  visible_ = visible;
  if (hwnd_ != nullptr) ShowWindow(hwnd_, visible ? SW_SHOW : SW_HIDE);
  parent_->ControlsChanged();
}

// Scales edges and derives the size from them, so touching controls still touch: at 16/13, left 3
// and width 3 give edges 4 and 7, hence width 3, where scaling the width alone would give 4.
void TControl::ScaleEdges(int multiplier, int divisor) {
  int right = MulDiv(left_ + width_, multiplier, divisor);
  int bottom = MulDiv(top_ + height_, multiplier, divisor);
  left_ = MulDiv(left_, multiplier, divisor);
  top_ = MulDiv(top_, multiplier, divisor);
  width_ = right - left_;
  height_ = bottom - top_;
}

void TControl::CreateHandle(HWND parent, HFONT font, int id) {
  if (WindowClass() == nullptr) return;
  hwnd_ = CreateWindowExW(0, WindowClass(), caption_.c_str(),
                          WS_CHILD | (visible_ ? WS_VISIBLE : 0) | WindowStyle(), left_, top_,
                          width_, height_, parent,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), Instance(),
                          /*lpParam=*/nullptr);
  if (hwnd_ == nullptr) throw qs::EOutOfResources("Error creating window");
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

void TStaticText::AdjustSize(HFONT font) {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32W(dc, caption_.c_str(), static_cast<int>(caption_.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  width_ = size.cx + 4 * GetSystemMetrics(SM_CXBORDER);
  height_ = size.cy + 4 * GetSystemMetrics(SM_CYBORDER);
}

void TButton::Click() {
  if (OnClick) OnClick(this);
}

}  // namespace forms
