// A small Win32 UI driver, for the GUI tests, run_demo and shots_driver:
// starts a program, finds its windows and message boxes, reads them, clicks
// and presses keys as a user would, and reads the exit status.
#pragma once

#include <windows.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace ui {

// Polls `done` every few milliseconds; false when it never became true.
bool WaitUntil(const std::function<bool()>& done, int timeout_ms = 10000);

std::wstring Text(HWND hwnd);
std::wstring ClassOf(HWND hwnd);
// In screen coordinates, in the window's own pixels (see InOwnPixels).
RECT Bounds(HWND hwnd);
RECT ClientBounds(HWND hwnd);  // the client area
LONG_PTR Style(HWND hwnd);
// Whether the window and its shown children have painted all that was
// invalidated: none of them waits with a part to repaint.
bool Painted(HWND hwnd);

// Direct children, in z-order (which is the tab order).
std::vector<HWND> Children(HWND parent);
// Top-level windows of a process, visible or not.
std::vector<HWND> TopWindowsOf(DWORD process_id);
// The direct child of that class whose text is `text`; null when none.
HWND FindChild(HWND parent, const std::wstring& class_name, const std::wstring& text);

// Real input, as the user makes it: the mouse moves to the centre of the
// window and clicks; keys are pressed and released.
void Click(HWND hwnd);
void ClickAt(int x, int y);  // screen coordinates
void PressKey(WORD vk, std::initializer_list<WORD> modifiers = {});

class Process {
 public:
  // Starts `exe` with `folder` as its current folder. `show` sets the start
  // request (STARTUPINFO.wShowWindow) unless it is negative.
  Process(const std::wstring& exe, const std::wstring& folder, int show = -1);
  ~Process();  // kills the program if it still runs
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  DWORD Id() const { return info_.dwProcessId; }
  bool Running() const;
  // The exit status, or -1 when the program has not ended within the time.
  long WaitExit(int timeout_ms = 10000);

  // Top-level windows of the program, visible or not.
  std::vector<HWND> TopWindows() const;
  // The first visible top-level window of that class, waiting for it.
  HWND WaitForWindow(const std::wstring& class_name, int timeout_ms = 10000) const;
  // The open message box (dialog class "#32770"), waiting for it.
  HWND WaitForMessageBox(int timeout_ms = 10000) const;
  HWND MessageBoxNow() const;
  // The window with the keyboard focus in the program's thread.
  HWND Focus() const;

 private:
  PROCESS_INFORMATION info_{};
};

// What a message box shows.
struct MessageBoxInfo {
  std::wstring caption;
  std::wstring text;
  HWND owner = nullptr;
  std::vector<std::wstring> buttons;
  LPCWSTR icon = nullptr;  // which system icon it shows (SystemIconShown)
};
MessageBoxInfo ReadMessageBox(HWND box);

// Which of the system's message box icons a window shows on the screen,
// judged by its pixels: IDI_ERROR, IDI_WARNING, IDI_INFORMATION or
// IDI_QUESTION; null when none of them matches.
LPCWSTR SystemIconShown(HWND icon_window);

// How many pixels of the screen rectangle are close to the colour.
int CountScreenPixels(const RECT& area, COLORREF colour);

// Files and folders, by wide names.
// The whole file; nothing when there is no file of that name.
std::optional<std::string> ReadFileBytes(const std::wstring& path);
void WriteFileBytes(const std::wstring& path, const std::string& bytes);
bool FileExists(const std::wstring& path);

// A fresh folder under the temporary folder (or under `base`, ending with
// "\"), removed with its content at the end.
class TempFolder {
 public:
  explicit TempFolder(const std::wstring& name_hint, const std::wstring& base = L"");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::wstring& Path() const { return path_; }  // ends with "\"

 private:
  std::wstring path_;
};

// The folder of the running test program, ending with "\".
std::wstring OwnFolder();

}  // namespace ui
