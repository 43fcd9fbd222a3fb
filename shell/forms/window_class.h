// Our window classes: registered once, with the program icon; and the window
// procedure that forwards each message to the C++ object behind the window.
// The procedure is also where failures are caught, so no exception ever
// unwinds through a system frame.
#pragma once

#include <windows.h>

#include <stdexcept>

namespace forms {

// Windows refused a window or a window class. The boxes name it as the
// failure kind EOutOfResources.
class WindowRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr char kErrorCreatingWindow[] = "Error creating window";

HINSTANCE Instance();

// Registers the class unless it already is.
void RegisterClassOnce(const wchar_t* name, WNDPROC proc);

// The program icon on the window itself, for its title bar and taskbar entry.
void SetIcons(HWND hwnd);

// The window procedure for windows created with a `T*` as CreateWindowEx's
// last argument. T provides AttachWindow(HWND) (at WM_NCCREATE),
// DetachWindow() (at WM_NCDESTROY), HandleMessage, and HandleFailure(),
// which is called from a catch block.
template <typename T>
struct ForwardCatchingFailures {
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    T* self = nullptr;
    if (msg == WM_NCCREATE) {
      self = static_cast<T*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
      self->AttachWindow(hwnd);
    } else {
      self = reinterpret_cast<T*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    }
    if (self == nullptr) return DefWindowProcW(hwnd, msg, wparam, lparam);
    if (msg == WM_NCDESTROY) {
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      self->DetachWindow();
      return DefWindowProcW(hwnd, msg, wparam, lparam);
    }
    try {
      return self->HandleMessage(msg, wparam, lparam);
    } catch (...) {
      try {
        self->HandleFailure();
      } catch (...) {
        // Nothing may leave a window procedure.
      }
      return 0;
    }
  }
};

}  // namespace forms
