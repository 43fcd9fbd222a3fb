// The two control kinds a form holds: a line of text and a push button. Each
// is placed by its stored layout and gets its window when the form gets its
// own.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "stored_layout.h"

namespace forms {

class Form;

class Control {
 public:
  explicit Control(const ControlLayout& layout);
  virtual ~Control() = default;

  const std::string& Name() const { return name_; }
  HWND Handle() const { return hwnd_; }

  bool Visible() const { return visible_; }

  // Bounds relative to the unscrolled client area, after scaling.
  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

 protected:
  friend class Form;
  // Window class and style of the control's window.
  virtual const wchar_t* WindowClass() const = 0;
  virtual DWORD WindowStyle() const = 0;
  // Called once the form's font is known: adapt the size to the text.
  virtual void AdjustSize(HFONT /*font*/) {}
  void ScaleEdges(int multiplier, int divisor);
  void CreateHandle(HWND parent, HFONT font, int id);
  void SetVisible(bool visible);
  virtual void Click() {}

  std::string name_;
  std::wstring caption_;
  int left_, top_, width_, height_;
  bool visible_;
  HWND hwnd_ = nullptr;  // destroyed with the form's window
};

class StaticText : public Control {
 public:
  using Control::Control;

 protected:
  const wchar_t* WindowClass() const override { return L"STATIC"; }
  DWORD WindowStyle() const override { return SS_LEFT; }
  void AdjustSize(HFONT font) override;  // sized to its text
};

// A push button that shows its caption.
class Button : public Control {
 public:
  using Control::Control;
  std::function<void()> on_click;

 protected:
  const wchar_t* WindowClass() const override { return L"BUTTON"; }
  DWORD WindowStyle() const override { return BS_PUSHBUTTON | WS_TABSTOP; }
  void Click() override;
};

}  // namespace forms
