#include "application.h"

#include <cstdlib>

#include "failure_boxes.h"
#include "path_separators.h"
#include "window_class.h"

namespace forms {

namespace {

constexpr DWORD kApplicationStyle =
    WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX;

}  // namespace

Application::Application(FailureMessage failure_message) : failure_message_(failure_message) {
  STARTUPINFOW startup{sizeof startup};
  GetStartupInfoW(&startup);
  if (startup.dwFlags & STARTF_USESHOWWINDOW) start_show_ = startup.wShowWindow;

  RegisterClassOnce(L"TApplication", ForwardCatchingFailures<Application>::Proc);
  // The window the user never sees as such: zero-sized, it carries the
  // taskbar entry and owns the main form and the failure box.
  int x = GetSystemMetrics(SM_CXSCREEN) / 2;
  int y = GetSystemMetrics(SM_CYSCREEN) / 2;
  wchar_t path[MAX_PATH + 1] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring title = LastName(path);
  title = title.substr(0, title.rfind(L'.'));
  HWND hwnd = CreateWindowExW(0, L"TApplication", title.c_str(), kApplicationStyle, x, y, 0, 0,
                              /*hWndParent=*/nullptr, /*hMenu=*/nullptr, Instance(), this);
  if (hwnd == nullptr) throw WindowRefused(kErrorCreatingWindow);
  SetIcons(hwnd);
}

Application::~Application() {
  DropMainForm();
  // The application window goes with the process, which ends right after:
  // destroying it here would only add Wine's wait for a window manager to
  // take it down (2 s on a display without one).
  hwnd_.release();
}

void Application::SetTitle(const std::wstring& title) { SetWindowTextW(Handle(), title.c_str()); }

std::wstring Application::Title() const {
  wchar_t text[256] = {};
  GetWindowTextW(Handle(), text, 256);
  return text;
}

void Application::StartMainForm(std::unique_ptr<Form> form) {
  form->Start(*this);
  main_form_ = std::move(form);
}

void Application::DropMainForm() {
  if (main_form_ != nullptr && main_form_->Handle() != nullptr) {
    ShowWindow(main_form_->Handle(), SW_HIDE);
  }
  main_form_.reset();
}

void Application::Run() {
  SetWindowPos(Handle(), nullptr, 0, 0, 0, 0,
               SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
  main_form_->Show(start_show_);
  MSG msg;
  for (;;) {
    BOOL got = GetMessageW(&msg, /*hWnd=*/nullptr, 0, 0);
    if (got == 0 || got == -1) break;
    HWND main = main_form_->Handle();
    if (main != nullptr && IsDialogMessageW(main, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void Application::Minimize() {
  ShowOwnedPopups(Handle(), FALSE);
  ShowWindow(Handle(), SW_MINIMIZE);
}

void Application::Restore() {
  ShowWindow(Handle(), SW_RESTORE);
  ShowOwnedPopups(Handle(), TRUE);
  if (main_form_ != nullptr && main_form_->Handle() != nullptr) {
    SetActiveWindow(main_form_->Handle());
  }
}

void Application::HandleFailure() {
  ReleaseCapture();
  ShowFailureBox(Handle(), Title(), failure_message_());
}

[[noreturn]] void Application::Halt(int status) {
  DropMainForm();
  std::exit(status);
}

LRESULT Application::HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  HWND hwnd = Handle();
  switch (msg) {
    case WM_CLOSE:
      // Close on the taskbar entry closes the main form.
      if (main_form_ != nullptr) main_form_->Close();
      return 0;
    case WM_SYSCOMMAND:
      switch (wparam & 0xFFF0) {
        case SC_MINIMIZE: Minimize(); return 0;
        case SC_RESTORE: Restore(); return 0;
      }
      break;
    case WM_ACTIVATE:
      // The zero-sized window passes activation on to the main form.
      if (LOWORD(wparam) != WA_INACTIVE && !HIWORD(wparam) && main_form_ != nullptr) {
        HWND main = main_form_->Handle();
        if (main != nullptr && IsWindowVisible(main) && IsWindowEnabled(main)) {
          SetActiveWindow(main);
          return 0;
        }
      }
      break;
    case WM_GETMINMAXINFO:
      reinterpret_cast<MINMAXINFO*>(lparam)->ptMinTrackSize = POINT{0, 0};
      return 0;
    // The end of the session is handled here alone (the main form leaves it
    // to the default, which also lets Windows end): the program then ends as
    // a closed window does.
    case WM_QUERYENDSESSION: return TRUE;
    case WM_ENDSESSION:
      if (wparam) Halt(0);
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

}  // namespace forms
