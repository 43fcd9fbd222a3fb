// The application object: the zero-sized window that carries the taskbar
// entry and owns the forms, the message loop, the default failure handler and
// the program end.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "form.h"
#include "handle.h"
#include "object.h"
#include "windows_h.h"

namespace forms {

template <typename T>
struct WindowProcedure;

class TApplication : public TObject {
 public:
  // Makes the application window and records the start request.
  TApplication();
  ~TApplication() override;

  void Initialize() {}
  HWND Handle() const { return hwnd_.get(); }

  void SetTitle(const std::wstring& title);
  // Read back from the application window, at most 255 characters.
  std::wstring Title() const;

  // Builds the form from its layout, runs its OnCreate, gives it its hidden
  // window; the first one created becomes the main form.
  template <typename T>
  void CreateForm(T*& reference) {
    auto form = std::make_unique<T>();
    reference = form.get();
    AddForm(std::move(form));
  }
  TForm* MainForm() const { return main_form_; }

  // Shows the main form as the start request asks, then runs the message loop
  // until Terminate.
  void Run();
  void Terminate() { PostQuitMessage(0); }
  void Minimize();
  void Restore();

  // The default failure handler; call it from a catch block.
  void HandleException(TObject* sender);

  // Hides and destroys every form and the application window.
  void Finalize();

 private:
  friend struct WindowProcedure<TApplication>;

  void AddForm(std::unique_ptr<TForm> form);

  // The window procedure's side.
  void AttachWindow(HWND hwnd) { hwnd_.reset(hwnd); }
  void DetachWindow() { hwnd_.release(); }
  LRESULT HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam);
  void HandleFailure() { HandleException(this); }

  UniqueWindow hwnd_;
  std::vector<std::unique_ptr<TForm>> forms_;
  TForm* main_form_ = nullptr;
  int start_show_ = SW_SHOWNORMAL;
};

extern TApplication* Application;
// The status the process ends with.
extern int ExitCode;

// Sets the exit status and ends the program at once.
[[noreturn]] void Halt(int status);

}  // namespace forms
