// The five control kinds a form holds. A control is placed by its stored
// layout; those with a window of their own get it when the form gets its
// window, the hidden holders never do.
#pragma once

#include <string>

#include "object.h"
#include "question_store/line_list.h"
#include "question_store/line_text.h"
#include "stored_layout.h"
#include "windows_h.h"

namespace forms {

class TForm;

class TControl : public TObject {
 public:
  TControl(TForm* parent, const ControlLayout& layout);

  const std::string& Name() const { return name_; }
  TForm* Parent() const { return parent_; }
  HWND Handle() const { return hwnd_; }
  int TabOrder() const { return tab_order_; }
  const std::wstring& Caption() const { return caption_; }

  bool Visible() const { return visible_; }
  void SetVisible(bool visible);

  // Bounds relative to the unscrolled client area, after scaling.
  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

 protected:
  friend class TForm;
  // Window class and style of the control's window; none for a control that
  // only holds data.
  virtual const wchar_t* WindowClass() const { return nullptr; }
  virtual DWORD WindowStyle() const { return 0; }
  // Called once the form's font is known: adapt the size to the text.
  virtual void AdjustSize(HFONT /*font*/) {}
  void ScaleEdges(int multiplier, int divisor);
  void CreateHandle(HWND parent, HFONT font, int id);
  virtual void Click() {}

  TForm* parent_;
  std::string name_;
  std::wstring caption_;
  int left_, top_, width_, height_;
  int tab_order_;
  bool visible_;
  HWND hwnd_ = nullptr;  // destroyed with the form's window
};

class TStaticText : public TControl {
 public:
  using TControl::TControl;

 protected:
  const wchar_t* WindowClass() const override { return L"STATIC"; }
  DWORD WindowStyle() const override { return SS_LEFT; }
  void AdjustSize(HFONT font) override;  // AutoSize
};

class TButton : public TControl {
 public:
  using TControl::TControl;
  TNotifyEvent OnClick;

 protected:
  const wchar_t* WindowClass() const override { return L"BUTTON"; }
  DWORD WindowStyle() const override { return BS_PUSHBUTTON | WS_TABSTOP; }
  void Click() override;
};

// A push button that shows its caption; no picture is set.
class TBitBtn : public TButton {
 public:
  using TButton::TButton;
};

// Hidden text holder: no window of its own.
class TMemo : public TControl {
 public:
  using TControl::TControl;
  qs::LineText Lines;
};

// Hidden list holder: no window of its own.
class TListBox : public TControl {
 public:
  using TControl::TControl;
  qs::LineList Items;
};

}  // namespace forms
