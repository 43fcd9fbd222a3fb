// A form: a top-level window built from its stored layout, with the controls
// the layout names. At the screen's density it scales its font, its controls
// and its client area (form_density.cpp); when the window is smaller than its
// controls it shows scroll bars (form_scrolling.cpp).
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "controls.h"
#include "stored_layout.h"
#include "unique_handle.h"

namespace forms {

class Application;
template <typename T>
struct ForwardCatchingFailures;

class Form {
 public:
  explicit Form(const FormLayout& layout);
  virtual ~Form();
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  HWND Handle() const { return hwnd_.get(); }

  // Called by each control the form holds as a member, with the identifier of
  // its entry in the form's layout; gives that entry.
  const ControlLayout& Adopt(Control& control, int id);

  // Taken by `application` as its main form: scales itself for the screen,
  // runs OnCreate, then makes the hidden window, owned by the application's.
  // Once, before Show. Every entry of the layout must have its control.
  void Start(Application& application);
  // Shows the window as the start request `show_command` asks.
  void Show(int show_command);

  // Closing the main form ends the application.
  void Close();

  // Shows or hides one of the form's controls.
  void SetVisible(Control& control, bool visible);

  // Gives the control the keyboard focus now, or when the form is next
  // activated if it is not the active window.
  void Focus(const Control& control);

  // Window style of every form.
  static constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  static constexpr DWORD kExStyle = WS_EX_CONTROLPARENT;

 protected:
  // Runs once the form is built, before it gets its window; a failure goes to
  // the default failure handler and the form is made all the same.
  virtual void OnCreate() {}
  // A click the user made on the button with identifier `id`.
  virtual void OnClick(int /*id*/) {}
  Application& application() const { return *application_; }

 private:
  friend struct ForwardCatchingFailures<Form>;

  void CreateHandle(HWND owner);
  void FocusFirstControl();
  // A BN_CLICKED from the control window `from`, with identifier `id`.
  void Click(int id, HWND from);
  // The member bound to `id`; nullptr when none is.
  Control* ControlWith(int id) const;

  // form_density.cpp
  void ScaleForScreen();

  // form_scrolling.cpp
  void UpdateScrollBars();
  void ScrollTo(int x, int y);
  void OnScroll(int bar, int request);

  // The window procedure's side.
  void AttachWindow(HWND hwnd) { hwnd_.reset(hwnd); }
  void DetachWindow();
  LRESULT HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam);
  void HandleFailure();

  const FormLayout& layout_;
  Application* application_ = nullptr;  // set by Start
  std::vector<Control*> controls_;      // the members, in the layout's (tab) order
  std::map<int, Control*> by_id_;       // the same, by identifier
  win32::UniqueFont font_;              // outlives the window that uses it
  win32::UniqueWindow hwnd_;
  int width_, height_;  // outer size to open with
  int scroll_x_ = 0, scroll_y_ = 0;
  bool updating_scroll_ = false;
  HWND focused_ = nullptr;  // last focused control, restored on activation
  bool activated_ = false;
  bool clicking_ = false;  // a click handler works
};

}  // namespace forms
