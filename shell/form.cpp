/*
 * Builds a form's controls from its layout, creates the windows of the form and its controls, and
 * answers the form's messages. Controls stay in layout order, and a control's index there plus
 * kFirstControlId is its window id, while the windows are created in tab order. A click travels
 * from WM_COMMAND to the control's Click. The focused child is remembered when the form is left
 * and gets the focus back on return. CreateHandle must come before Show, which works on the
 * finished window.
 */
#include "form.h"

#include <algorithm>

#include "application.h"
#include "question_store/errors.h"
#include "window_class.h"

namespace forms {

namespace {

constexpr int kFirstControlId = 100;  // clear of IDOK and IDCANCEL

}  // namespace

// Controls are made here without windows; scaling comes last because it walks over all of them.
TForm::TForm(const FormLayout& layout) : layout_(layout) {
  for (const ControlLayout& c : layout.controls) {
    switch (c.kind) {
      case ControlKind::StaticText:
        controls_.push_back(std::make_unique<TStaticText>(this, c));
        break;
      case ControlKind::BitBtn:
        controls_.push_back(std::make_unique<TBitBtn>(this, c));
        break;
      case ControlKind::Button:
        controls_.push_back(std::make_unique<TButton>(this, c));
        break;
      case ControlKind::Memo:
        controls_.push_back(std::make_unique<TMemo>(this, c));
        break;
      case ControlKind::ListBox:
        controls_.push_back(std::make_unique<TListBox>(this, c));
        break;
    }
  }
  ScaleForScreen();
}

TForm::~TForm() = default;

TControl* TForm::FindControl(const char* name) const {
  for (const auto& c : controls_) {
    if (c->Name() == name) return c.get();
  }
  return nullptr;
}

void TForm::DoCreate() {
  if (!OnCreate) return;
  try {
    OnCreate(this);
  } catch (...) {
    // The failure is reported and swallowed, so a failing handler does not keep the form from
    // being created.
    Application->HandleException(this);
  }
}

void TForm::CreateHandle(HWND owner) {
  RegisterClassOnce(layout_.class_name, WindowProcedure<TForm>::Proc);
  HWND hwnd = CreateWindowExW(kExStyle, layout_.class_name, layout_.caption, kStyle,
                              layout_.left, layout_.top, width_, height_, owner,
                              /*hMenu=*/nullptr, Instance(), this);
  if (hwnd == nullptr) throw qs::EOutOfResources("Error creating window");
  SetIcons(hwnd);
  // Children in tab order: the z-order is what Tab follows.
  std::vector<TControl*> order;
  for (auto& c : controls_) order.push_back(c.get());
  std::stable_sort(order.begin(), order.end(),
                   [](TControl* a, TControl* b) { return a->TabOrder() < b->TabOrder(); });
  for (TControl* c : order) {
    // The id comes from the layout index, not from the place in tab order, because DM_GETDEFID
    // computes the same id from that index.
    int index = static_cast<int>(
        std::find_if(controls_.begin(), controls_.end(), [c](auto& p) { return p.get() == c; }) -
        controls_.begin());
    c->CreateHandle(hwnd, font_.get(), kFirstControlId + index);
  }
  UpdateScrollBars();
}

void TForm::Show(int show_command) {
  HWND hwnd = Handle();
  switch (show_command) {
    case SW_SHOWMAXIMIZED:
      ShowWindow(hwnd, SW_SHOWMAXIMIZED);
      break;
    case SW_SHOWMINNOACTIVE:
      // The form is made visible first so that ShowOwnedPopups has something to hide: on
      // restoring, that call brings back only windows it hid itself.
      SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                   SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
      ShowOwnedPopups(Application->Handle(), FALSE);
      ShowWindow(Application->Handle(), SW_SHOWMINNOACTIVE);
      break;
    default:
      ShowWindow(hwnd, SW_SHOWNORMAL);
      break;
  }
  UpdateWindow(hwnd);
}

void TForm::Close() {
  if (!CloseQuery()) return;
  if (Application != nullptr && Application->MainForm() == this) {
    Application->Terminate();
  } else {
    ShowWindow(Handle(), SW_HIDE);
  }
}

void TForm::ControlsChanged() { UpdateScrollBars(); }

void TForm::FocusFirstControl() {
  std::vector<TControl*> order;
  for (auto& c : controls_) {
    if (c->Handle() != nullptr) order.push_back(c.get());
  }
  std::stable_sort(order.begin(), order.end(),
                   [](TControl* a, TControl* b) { return a->TabOrder() < b->TabOrder(); });
  for (TControl* c : order) {
    HWND h = c->Handle();
    if ((GetWindowLongW(h, GWL_STYLE) & WS_TABSTOP) && IsWindowVisible(h) && IsWindowEnabled(h)) {
      SetFocus(h);
      return;
    }
  }
  SetFocus(Handle());
}

// Lets go of the window without destroying it, and clears the children's handles because they die
// with the form's window.
void TForm::DetachWindow() {
  hwnd_.release();
  for (auto& c : controls_) c->hwnd_ = nullptr;
}

// Call this only inside a catch block: HandleException rethrows the current exception to find its
// kind.
void TForm::HandleFailure() {
  if (Application != nullptr) Application->HandleException(this);
}

LRESULT TForm::HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  HWND hwnd = Handle();
  switch (msg) {
    case WM_COMMAND:
      // BN_CLICKED is zero, so menu and dialog commands look the same in the high word; only a
      // nonzero lparam shows that a control sent it.
      if (lparam != 0 && HIWORD(wparam) == BN_CLICKED) {
        for (auto& c : controls_) {
          if (c->Handle() == reinterpret_cast<HWND>(lparam)) {
            c->Click();
            return 0;
          }
        }
      }
      return 0;
    case DM_GETDEFID: {
      // Enter acts on the focused button.
      HWND focus = GetFocus();
      for (size_t i = 0; i < controls_.size(); ++i) {
        if (focus != nullptr && controls_[i]->Handle() == focus &&
            dynamic_cast<TButton*>(controls_[i].get()) != nullptr) {
          return MAKELRESULT(kFirstControlId + i, DC_HASDEFID);
        }
      }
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
    case WM_SIZE:
      UpdateScrollBars();
      return 0;
    case WM_HSCROLL:
      if (lparam == 0) OnScroll(SB_HORZ, LOWORD(wparam));
      return 0;
    case WM_VSCROLL:
      if (lparam == 0) OnScroll(SB_VERT, LOWORD(wparam));
      return 0;
    case WM_SYSCOMMAND:
      if ((wparam & 0xFFF0) == SC_MINIMIZE && Application != nullptr &&
          Application->MainForm() == this) {
        Application->Minimize();
        return 0;
      }
      break;
    case WM_CLOSE:
      Close();
      return 0;
    case WM_QUERYENDSESSION:
      return CloseQuery() ? TRUE : FALSE;
    case WM_ENDSESSION:
      // A nonzero wparam means the session really ends, and the process may be stopped once this
      // returns, so the program is taken down here.
      if (wparam) Halt(ExitCode);
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

}  // namespace forms
