// The form at the screen's density: font, controls and client area scale
// together, so nothing is cut off.
#include <algorithm>

#include "form.h"

namespace forms {

namespace {

// Non-client size of a form window at the given density; falls back to the
// current metrics scaled, where the system cannot tell.
SIZE FrameSize(int dpi, int current_dpi) {
  using AdjustForDpi = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto adjust_for_dpi = reinterpret_cast<AdjustForDpi>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
  RECT r{0, 0, 0, 0};
  if (adjust_for_dpi != nullptr && adjust_for_dpi(&r, Form::kStyle, FALSE, Form::kExStyle, dpi)) {
    return {r.right - r.left, r.bottom - r.top};
  }
  AdjustWindowRectEx(&r, Form::kStyle, FALSE, Form::kExStyle);
  return {MulDiv(r.right - r.left, dpi, current_dpi), MulDiv(r.bottom - r.top, dpi, current_dpi)};
}

}  // namespace

void Form::ScaleForScreen() {
  HDC screen = GetDC(nullptr);
  int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  int font_height = layout_.font_height;
  if (dpi != layout_.pixels_per_inch)
    font_height = MulDiv(font_height, dpi, layout_.pixels_per_inch);
  font_.reset(CreateFontW(font_height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                          OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                          DEFAULT_PITCH | FF_DONTCARE, layout_.font_name));
  HGDIOBJ old = SelectObject(screen, font_.get());
  SIZE zero{};
  GetTextExtentPoint32W(screen, L"0", 1, &zero);
  SelectObject(screen, old);
  ReleaseDC(nullptr, screen);

  // At the stored density the layout stands as stored.
  int text_height = layout_.text_height;
  if (dpi != layout_.pixels_per_inch && zero.cy > 0) text_height = zero.cy;
  if (text_height != layout_.text_height) {
    for (Control* c : controls_) c->ScaleEdges(text_height, layout_.text_height);
  }
  for (Control* c : controls_) c->AdjustSize(font_.get());

  // The client area grows with the controls, so nothing is cut off; at the
  // stored density the outer size is exactly the stored one.
  SIZE frame96 = FrameSize(layout_.pixels_per_inch, dpi);
  RECT r{0, 0, MulDiv(layout_.width - frame96.cx, text_height, layout_.text_height),
         MulDiv(layout_.height - frame96.cy, text_height, layout_.text_height)};
  if (dpi == layout_.pixels_per_inch && text_height == layout_.text_height) {
    width_ = layout_.width;
    height_ = layout_.height;
  } else {
    // Text widths do not grow exactly as the text height does: keep room for
    // the widest visible control, with a right margin as wide as the left.
    int right = 0, margin = static_cast<int>(r.right);
    for (Control* c : controls_) {
      if (!c->Visible()) continue;
      right = std::max(right, c->Left() + c->Width());
      margin = std::min(margin, c->Left());
    }
    r.right = std::max(static_cast<int>(r.right), right + margin);
    AdjustWindowRectEx(&r, kStyle, FALSE, kExStyle);
    width_ = r.right - r.left;
    height_ = r.bottom - r.top;
  }
}

}  // namespace forms
