// The application object: the zero-sized window that carries the taskbar
// entry and owns the main form, the message loop, the default failure handler
// and the program end.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <utility>

#include "form.h"
#include "unique_handle.h"

namespace forms {

template <typename T>
struct ForwardCatchingFailures;

class Application {
 public:
  // The text the failure box shows for the failure being handled. Called
  // from a catch block.
  using FailureMessage = std::wstring (*)();

  // Makes the application window and records the start request.
  explicit Application(FailureMessage failure_message);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  HWND Handle() const { return hwnd_.get(); }

  void SetTitle(const std::wstring& title);
  // Read back from the application window, at most 255 characters.
  std::wstring Title() const;

  // Builds the main form from its layout (its constructor given `args`), runs
  // its OnCreate, gives it its hidden window.
  template <typename T, typename... Args>
  void CreateMainForm(Args&&... args) {
    StartMainForm(std::make_unique<T>(std::forward<Args>(args)...));
  }

  // Shows the main form as the start request asks, then runs the message loop
  // until Terminate.
  void Run();
  void Terminate() { PostQuitMessage(0); }
  void Minimize();
  void Restore();

  // The default failure handler: shows the failure box. Call it from a catch
  // block.
  void HandleFailure();

  // Hides the main form and ends the program at once with `status`.
  [[noreturn]] void Halt(int status);

 private:
  friend struct ForwardCatchingFailures<Application>;

  void StartMainForm(std::unique_ptr<Form> form);
  // Hides the main form, then destroys it.
  void DropMainForm();

  // The window procedure's side.
  void AttachWindow(HWND hwnd) { hwnd_.reset(hwnd); }
  void DetachWindow() { hwnd_.release(); }
  LRESULT HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam);

  FailureMessage failure_message_;
  win32::UniqueWindow hwnd_;
  std::unique_ptr<Form> main_form_;  // once it has its window
  int start_show_ = SW_SHOWNORMAL;
};

}  // namespace forms
