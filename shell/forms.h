// A small windowing layer: the application object, the form and the five
// control kinds the program uses. Each window has a C++ object behind it; the
// window procedures forward to the objects and are where failures are caught,
// so no exception ever unwinds through a system frame.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "handle.h"
#include "question_store/line_list.h"
#include "question_store/line_text.h"
#include "windows_h.h"

namespace forms {

class TObject {
 public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* sender)>;

// ---------------------------------------------------------------------------
// Stored layouts. Places and sizes are in pixels at `PixelsPerInch`.

enum class ControlKind { StaticText, BitBtn, Button, Memo, ListBox };

struct ControlLayout {
  ControlKind kind;
  const char* name;
  int left, top, width, height;
  const wchar_t* caption;
  int tab_order;
  bool visible;
};

struct FormLayout {
  const wchar_t* class_name;
  const wchar_t* caption;
  int left, top, width, height;  // outer bounds
  const wchar_t* font_name;
  int font_height;
  int pixels_per_inch;
  int text_height;  // height of "0" in the font at pixels_per_inch
  std::vector<ControlLayout> controls;
};

// ---------------------------------------------------------------------------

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

// ---------------------------------------------------------------------------

class TForm : public TObject {
 public:
  explicit TForm(const FormLayout& layout);
  ~TForm() override;
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  TNotifyEvent OnCreate;

  HWND Handle() const { return hwnd_.get(); }
  const std::vector<std::unique_ptr<TControl>>& Controls() const { return controls_; }
  // The control of that name and kind; throws when the layout lacks it.
  template <typename T>
  T* Find(const char* name) const {
    T* control = dynamic_cast<T*>(FindControl(name));
    if (control == nullptr) throw std::logic_error(std::string("layout lacks ") + name);
    return control;
  }

  // Asks to close the form; for the main form this ends the application.
  void Close();
  bool CloseQuery() { return true; }

  // After a control was shown or hidden.
  void ControlsChanged();

 private:
  friend class TApplication;
  friend class TControl;

  TControl* FindControl(const char* name) const;
  void DoCreate();
  void CreateHandle(HWND owner);
  void Show(int show_command);
  void ScaleForScreen();
  void UpdateScrollBars();
  void ScrollTo(int x, int y);
  void OnScroll(int bar, int request);
  void FocusFirstControl();

  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  LRESULT HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam);

  const FormLayout& layout_;
  std::vector<std::unique_ptr<TControl>> controls_;
  UniqueFont font_;    // outlives the window that uses it
  UniqueWindow hwnd_;
  int width_, height_;  // outer size to open with
  int scroll_x_ = 0, scroll_y_ = 0;
  bool updating_scroll_ = false;
  HWND focused_ = nullptr;  // last focused control, restored on activation
  bool activated_ = false;
};

// Around a handler that works for a while: shows the wait cursor, and drops
// the keyboard and mouse input that arrived meanwhile, so a click or key
// press made during the work does not act on what the window shows after it.
class BusyScope {
 public:
  BusyScope();
  ~BusyScope();
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  HCURSOR previous_;
};

// ---------------------------------------------------------------------------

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
  void AddForm(std::unique_ptr<TForm> form);
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  LRESULT HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam);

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

// The failure box: text by the full-stop rule, caption the application title,
// error icon, owned by the application window.
void ShowException(const std::string& message);
// For failures that no window caught: the last-resort box.
void ShowLastResort(const std::string& kind, const std::string& message, const void* address);

// 8-bit text in the system's code page to wide text.
std::wstring AnsiToWide(const std::string& text);

}  // namespace forms
