// Presses through update.exe for scripts/screenshots, and tells the script
// each time a state it is to take a picture of stands on the screen.
//
//   shots_driver.exe STATE_FOLDER GAME_FOLDER STEP...
//
// Starts GAME_FOLDER\update.exe and takes the steps in order:
//   ready      the window is ready: no box open, the update button shown
//              with the keyboard focus
//   running    the progress bar shows in the window
//   box        a failure box is open
//   done       "Valmis" shows, with the keyboard focus
//   STATE=NAME waits for STATE as above, then writes STATE_FOLDER\NAME.shot
//              and waits until the script has removed it, its picture taken
//   enter, space, close
//              presses Enter or Space; asks the window to close
//   exit=N     waits until update.exe has ended with status N
// A state counts once its window is active and answers, and it and its shown
// controls have painted all they were told to.
//
// What it saw goes to STATE_FOLDER\driver.log; when it ends it writes
// STATE_FOLDER\end with its own exit status: 0 when it took every step, 1
// when one failed (update.exe, if still running, ended first). Without the
// two folders it exits with 2 at once.
#include <windows.h>

#include <cwchar>
#include <stdexcept>
#include <string>

#include "ui_driver.h"
#include "window_texts.h"

namespace {

constexpr int kStateTimeoutMs = 180000;  // a long run under a busy Wine
constexpr int kShotTimeoutMs = 120000;

std::wstring state_folder;

std::string Utf8(const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(n > 0 ? n - 1 : 0, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8.data(), n, nullptr, nullptr);
  return utf8;
}

void Say(const std::wstring& text) {
  HANDLE log = CreateFileW((state_folder + L"driver.log").c_str(), FILE_APPEND_DATA,
                           FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE) return;
  const std::string line = Utf8(text) + "\n";
  DWORD written = 0;
  WriteFile(log, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(log);
}

class Driver {
 public:
  explicit Driver(const std::wstring& game) : program_(game + L"update.exe", game) {}

  // Waits for the state; false when it did not come in time.
  bool Reach(const std::wstring& state) {
    if (state == L"ready") return WaitFor(state, [&] { return Ready(); });
    if (state == L"running") return WaitFor(state, [&] { return Running(); });
    if (state == L"box") {
      if (!WaitFor(state, [&] { return BoxOpen(); })) return false;
      const ui::MessageBoxInfo info = ui::ReadMessageBox(program_.MessageBoxNow());
      Say(L"  \"" + info.caption + L"\": " + info.text);
      return true;
    }
    if (state == L"done") return WaitFor(state, [&] { return Done(); });
    Say(L"unknown state \"" + state + L"\"");
    return false;
  }

  // Tells the script to take its picture, and waits until it has.
  bool Shot(const std::wstring& name) {
    const std::wstring mark = state_folder + name + L".shot";
    ui::WriteFileBytes(mark, "");
    if (!ui::WaitUntil([&] { return !ui::FileExists(mark); }, kShotTimeoutMs)) {
      Say(L"no picture was taken of " + name);
      return false;
    }
    return true;
  }

  bool Take(const std::wstring& step) {
    if (step == L"enter" || step == L"space") {
      ui::PressKey(step == L"enter" ? VK_RETURN : VK_SPACE);
      return true;
    }
    if (step == L"close") {
      HWND form = Form();
      return form != nullptr && PostMessageW(form, WM_CLOSE, 0, 0);
    }
    if (step.rfind(L"exit=", 0) == 0) {
      wchar_t* end = nullptr;
      const long expected = std::wcstol(step.c_str() + 5, &end, 10);
      if (end == step.c_str() + 5 || *end != L'\0') return false;
      const long status = program_.WaitExit(kStateTimeoutMs);
      Say(L"update.exe ended with exit status " + std::to_wstring(status));
      return status == expected;
    }
    const size_t equals = step.find(L'=');
    if (equals == std::wstring::npos) return Reach(step);
    return Reach(step.substr(0, equals)) && Shot(step.substr(equals + 1));
  }

 private:
  HWND Form() const {
    for (HWND h : program_.TopWindows()) {
      if (ui::ClassOf(h) == L"TForm1") return h;
    }
    return nullptr;
  }

  // The top window is active, answers, and it and its controls are painted.
  static bool Shown(HWND top) {
    return GetForegroundWindow() == top &&
           SendMessageTimeoutW(top, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, nullptr) != 0 &&
           ui::Painted(top);
  }

  // The main window shown and enabled, no box over it, the button `text`
  // shown with the focus and the other one hidden.
  bool FormWith(const wchar_t* text, const wchar_t* hidden) const {
    HWND form = Form();
    if (form == nullptr || !IsWindowVisible(form) || !IsWindowEnabled(form) ||
        program_.MessageBoxNow() != nullptr) {
      return false;
    }
    HWND button = ui::FindChild(form, L"Button", text);
    HWND other = ui::FindChild(form, L"Button", hidden);
    return button != nullptr && IsWindowVisible(button) && program_.Focus() == button &&
           (other == nullptr || !IsWindowVisible(other)) && Shown(form);
  }

  bool Ready() const { return FormWith(kUpdateButtonCaption, kDoneButtonCaption); }
  bool Done() const { return FormWith(kDoneButtonCaption, kUpdateButtonCaption); }

  bool Running() const {
    HWND form = Form();
    if (form == nullptr || program_.MessageBoxNow() != nullptr) return false;
    HWND bar = FindWindowExW(form, nullptr, L"msctls_progress32", nullptr);
    return bar != nullptr && IsWindowVisible(bar) && Shown(form);
  }

  bool BoxOpen() const {
    HWND box = program_.MessageBoxNow();
    return box != nullptr && Shown(box);
  }

  template <typename Check>
  bool WaitFor(const std::wstring& state, Check check) {
    if (!ui::WaitUntil(check, kStateTimeoutMs)) {
      Say(state + L": did not come in " + std::to_wstring(kStateTimeoutMs / 1000) + L" s" +
          (program_.Running() ? L"" : L" (update.exe has ended)"));
      return false;
    }
    Say(state);
    return true;
  }

  ui::Process program_;
};

// Takes the steps; the exit status of the whole. update.exe, when it still
// runs, is ended on the way out.
int Drive(const std::wstring& game, int steps, wchar_t** step) {
  try {
    Driver driver(game);
    for (int i = 0; i < steps; ++i) {
      if (!driver.Take(step[i])) {
        Say(std::wstring(L"stopped at the step \"") + step[i] + L"\"");
        return 1;
      }
    }
    return 0;
  } catch (const std::exception& e) {
    const std::string what = e.what();  // ASCII
    Say(L"stopped: " + std::wstring(what.begin(), what.end()));
    return 1;
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  state_folder = argv[1];
  std::wstring game = argv[2];
  if (state_folder.back() != L'\\') state_folder += L'\\';
  if (game.back() != L'\\') game += L'\\';
  const int status = Drive(game, argc - 3, argv + 3);
  ui::WriteFileBytes(state_folder + L"end", std::to_string(status) + "\n");
  return status;
}
