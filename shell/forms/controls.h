// The two control kinds a form holds: a line of text and a push button. A
// control is a member of its form, of the type that is its kind, bound to its
// entry in the form's stored layout by the entry's identifier; it gets its
// window when the form gets its own.
#pragma once

#include <windows.h>

#include <string>

#include "stored_layout.h"

namespace forms {

class Form;

class Control {
 public:
  virtual ~Control() = default;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  HWND Handle() const { return hwnd_; }
  int Id() const { return layout_.id; }
  // Read from the window; before it exists, as the layout stores it.
  bool Visible() const;

  // Bounds relative to the unscrolled client area, after scaling.
  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

  // What the form does with its controls.
  // Once the form's font is known: adapt the size to the text.
  virtual void AdjustSize(HFONT /*font*/) {}
  void ScaleEdges(int multiplier, int divisor);
  void CreateHandle(HWND parent, HFONT font);
  void ForgetHandle() { hwnd_ = nullptr; }  // the form's window took it down
  void Show(bool visible);
  // A button takes Enter when it has the focus.
  virtual bool TakesEnter() const { return false; }

 protected:
  // Bound to the entry of `form`'s layout with identifier `id`; the form
  // holds it in the layout's (tab) order.
  Control(Form& form, int id);
  // Window class and style of the control's window.
  virtual const wchar_t* WindowClass() const = 0;
  virtual DWORD WindowStyle() const = 0;

  const ControlLayout& layout_;
  int left_, top_, width_, height_;

 private:
  HWND hwnd_ = nullptr;  // destroyed with the form's window
};

class StaticText : public Control {
 public:
  StaticText(Form& form, int id) : Control(form, id) {}
  void AdjustSize(HFONT font) override;  // sized to its text

 protected:
  const wchar_t* WindowClass() const override { return L"STATIC"; }
  DWORD WindowStyle() const override { return SS_LEFT; }
};

// A push button that shows its caption; its form is told its clicks
// (Form::OnClick).
class Button : public Control {
 public:
  Button(Form& form, int id) : Control(form, id) {}
  bool TakesEnter() const override { return true; }

 protected:
  const wchar_t* WindowClass() const override { return L"BUTTON"; }
  DWORD WindowStyle() const override { return BS_PUSHBUTTON | WS_TABSTOP; }
};

}  // namespace forms
