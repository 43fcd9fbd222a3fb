#include "form.h"

#include "application.h"
#include "window_class.h"

namespace forms {

Form::Form(const FormLayout& layout) : layout_(layout), controls_(layout.controls.size()) {}

Form::~Form() = default;

const ControlLayout& Form::Adopt(Control& control, int id) {
  for (size_t i = 0; i < layout_.controls.size(); ++i) {
    if (layout_.controls[i].id != id) continue;
    if (!by_id_.emplace(id, &control).second)
      throw std::logic_error("two controls bound to one layout entry");
    controls_[i] = &control;
    return layout_.controls[i];
  }
  throw std::logic_error("a control whose identifier its form's layout lacks");
}

Control* Form::ControlWith(int id) const {
  const auto found = by_id_.find(id);
  return found == by_id_.end() ? nullptr : found->second;
}

void Form::Start(Application& application) {
  for (Control* c : controls_) {
    if (c == nullptr) throw std::logic_error("a layout entry without its control");
  }
  ScaleForScreen();
  application_ = &application;
  try {
    OnCreate();
  } catch (...) {
    HandleFailure();
  }
  CreateHandle(application.Handle());
}

void Form::CreateHandle(HWND owner) {
  RegisterClassOnce(layout_.class_name, ForwardCatchingFailures<Form>::Proc);
  HWND hwnd = CreateWindowExW(kExStyle, layout_.class_name, layout_.caption, kStyle, layout_.left,
                              layout_.top, width_, height_, owner,
                              /*hMenu=*/nullptr, Instance(), this);
  if (hwnd == nullptr) throw WindowRefused(kErrorCreatingWindow);
  SetIcons(hwnd);
  // Made in tab order: the z-order is what Tab follows.
  for (Control* c : controls_) c->CreateHandle(hwnd, font_.get());
  UpdateScrollBars();
}

void Form::Show(int show_command) {
  HWND hwnd = Handle();
  switch (show_command) {
    case SW_SHOWMAXIMIZED: ShowWindow(hwnd, SW_SHOWMAXIMIZED); break;
    case SW_SHOWMINNOACTIVE:
      SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                   SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
      ShowOwnedPopups(application_->Handle(), FALSE);
      ShowWindow(application_->Handle(), SW_SHOWMINNOACTIVE);
      break;
    default: ShowWindow(hwnd, SW_SHOWNORMAL); break;
  }
  UpdateWindow(hwnd);
}

void Form::Close() { application_->Terminate(); }

void Form::SetVisible(Control& control, bool visible) {
  control.Show(visible);
  UpdateScrollBars();
}

void Form::Focus(const Control& control) {
  if (GetActiveWindow() == Handle()) {
    SetFocus(control.Handle());
  } else {
    focused_ = control.Handle();
  }
}

void Form::FocusFirstControl() {
  for (Control* c : controls_) {
    HWND h = c->Handle();
    if ((GetWindowLongW(h, GWL_STYLE) & WS_TABSTOP) && IsWindowVisible(h) && IsWindowEnabled(h)) {
      SetFocus(h);
      return;
    }
  }
  SetFocus(Handle());
}

void Form::Click(int id, HWND from) {
  const Control* control = ControlWith(id);
  if (control == nullptr || control->Handle() != from) return;  // none of ours
  // Only a click the user could make counts: on a shown, enabled control of
  // an enabled form (a click posted or sent to a hidden button, or while a
  // box is open, does nothing). Nor does a click that comes while a click
  // handler works, sent in from outside during a long update run.
  const bool shown = (GetWindowLongW(from, GWL_STYLE) & WS_VISIBLE) != 0;
  if (clicking_ || !shown || !IsWindowEnabled(from) || !IsWindowEnabled(Handle())) {
    // A BM_CLICK gives the button the focus before it tells the click; a
    // hidden one hands it on to a control the user sees.
    if (!shown && GetFocus() == from) FocusFirstControl();
    return;
  }
  clicking_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{clicking_};
  OnClick(id);
}

void Form::DetachWindow() {
  hwnd_.release();
  for (Control* c : controls_) c->ForgetHandle();
}

void Form::HandleFailure() { application_->HandleFailure(); }

LRESULT Form::HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  HWND hwnd = Handle();
  switch (msg) {
    case WM_COMMAND:
      if (lparam != 0 && HIWORD(wparam) == BN_CLICKED)
        Click(LOWORD(wparam), reinterpret_cast<HWND>(lparam));
      return 0;
    case DM_GETDEFID: {
      // Enter acts on the focused button.
      HWND focus = GetFocus();
      if (focus == nullptr) return 0;
      const Control* focused = ControlWith(GetDlgCtrlID(focus));
      if (focused != nullptr && focused->Handle() == focus && focused->TakesEnter())
        return MAKELRESULT(focused->Id(), DC_HASDEFID);
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wparam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus != nullptr && IsChild(hwnd, focus)) focused_ = focus;
      } else if (!HIWORD(wparam)) {
        if (!activated_) {
          activated_ = true;
          FocusFirstControl();
        } else if (focused_ != nullptr && IsWindow(focused_) && IsWindowVisible(focused_) &&
                   IsWindowEnabled(focused_)) {
          SetFocus(focused_);
        } else {
          SetFocus(hwnd);
        }
      }
      return 0;
    case WM_SIZE: UpdateScrollBars(); return 0;
    case WM_HSCROLL:
      if (lparam == 0) OnScroll(SB_HORZ, LOWORD(wparam));
      return 0;
    case WM_VSCROLL:
      if (lparam == 0) OnScroll(SB_VERT, LOWORD(wparam));
      return 0;
    case WM_SYSCOMMAND:
      if ((wparam & 0xFFF0) == SC_MINIMIZE) {
        application_->Minimize();
        return 0;
      }
      break;
    case WM_CLOSE: Close(); return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

}  // namespace forms
