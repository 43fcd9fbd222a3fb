// How long a window program's process lives on after its window has gone,
// under Wine: update.exe, ended by closing its window and by "Valmis",
// against a minimal window program (minimal_window.exe). scripts/exit_timing
// runs it.
//
//   exit_timing.exe rounds MINIMAL_EXE UPDATE_EXE [ROUNDS]
//     Starts each program in turn, ROUNDS times, ends it, and prints per run
//     the ms from the ending request to the main window hidden, to every
//     window of the program destroyed, and to the process's end.
//   exit_timing.exe close CLASS
//     Closes the visible top-level window of that class (of a program started
//     by someone else), waits until it is hidden, prints the Unix time of that
//     moment and ends: the starter times the rest.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ui_driver.h"
#include "window_texts.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

HWND TopWindowOfClass(const ui::Process& process, const std::wstring& cls) {
  for (HWND h : process.TopWindows()) {
    if (ui::ClassOf(h) == cls) return h;
  }
  return nullptr;
}

struct Timing {
  double hidden = 0, destroyed = 0, exited = 0;  // ms after the ending request
  long status = -1;
};

// Waits for the ready window, brings it to where it is ended from, asks the
// program to end, and times the rest.
Timing TimeEnd(ui::Process& process, const std::wstring& main_class,
               const std::function<bool(HWND main)>& prepare,
               const std::function<void(HWND main)>& end) {
  Timing t;
  HWND main = nullptr;
  if (!ui::WaitUntil([&] {
        main = TopWindowOfClass(process, main_class);
        return main != nullptr && IsWindowVisible(main) && process.MessageBoxNow() == nullptr;
      }) ||
      !prepare(main)) {
    std::fprintf(stderr, "exit_timing: %ls did not get ready\n", main_class.c_str());
    return t;
  }
  Sleep(300);  // let the window settle
  const std::vector<HWND> windows = process.TopWindows();
  auto any_window = [&] {
    return std::any_of(windows.begin(), windows.end(), [](HWND h) { return IsWindow(h) != FALSE; });
  };
  const Clock::time_point start = Clock::now();
  end(main);
  while (IsWindowVisible(main)) Sleep(1);
  t.hidden = Ms(Clock::now() - start);
  while (any_window()) Sleep(1);
  t.destroyed = Ms(Clock::now() - start);
  t.status = process.WaitExit(30000);
  t.exited = Ms(Clock::now() - start);
  return t;
}

bool AsStarted(HWND) { return true; }
void Close(HWND main) { PostMessageW(main, WM_CLOSE, 0, 0); }

// Runs the update, so that "Valmis" shows.
bool RunUpdate(HWND main) {
  PostMessageW(ui::FindChild(main, L"Button", kUpdateButtonCaption), BM_CLICK, 0, 0);
  return ui::WaitUntil([&] {
    HWND done = ui::FindChild(main, L"Button", kDoneButtonCaption);
    return done != nullptr && IsWindowVisible(done);
  });
}
void PressValmis(HWND main) {
  PostMessageW(ui::FindChild(main, L"Button", kDoneButtonCaption), BM_CLICK, 0, 0);
}

// A game folder with a one-file delivery and a copy of update.exe.
class Game {
 public:
  explicit Game(const std::wstring& update_exe) : folder_(L"exit_timing") {
    CreateDirectoryW((folder_.Path() + L"Kysymys").c_str(), nullptr);
    ui::WriteFileBytes(folder_.Path() + L"update.pak", "a.txt\r\n");
    ui::WriteFileBytes(folder_.Path() + L"a.txt", "A");
    CopyFileW(update_exe.c_str(), Exe().c_str(), FALSE);
  }
  const std::wstring& Path() const { return folder_.Path(); }
  std::wstring Exe() const { return folder_.Path() + L"update.exe"; }

 private:
  ui::TempFolder folder_;
};

struct Kind {
  const char* name;
  long status;  // expected
  std::vector<double> gone_to_exit;
};

void Report(Kind& kind, int round, const Timing& t) {
  std::printf(
      "%-14s round %d: hidden %7.1f  destroyed %7.1f  exited %7.1f  hidden->exit %7.1f ms  status "
      "%ld\n",
      kind.name, round, t.hidden, t.destroyed, t.exited, t.exited - t.hidden, t.status);
  std::fflush(stdout);
  kind.gone_to_exit.push_back(t.exited - t.hidden);
}

int Rounds(const std::wstring& minimal, const std::wstring& update, int rounds) {
  Kind kinds[] = {{"minimal close", 0, {}}, {"update close", 0, {}}, {"update Valmis", 1, {}}};
  int wrong = 0;
  for (int round = 1; round <= rounds; ++round) {
    {
      ui::TempFolder folder(L"exit_timing");
      ui::Process process(minimal, folder.Path());
      Timing t = TimeEnd(process, L"MinimalWindow", AsStarted, Close);
      Report(kinds[0], round, t);
      wrong += t.status != kinds[0].status;
    }
    for (int valmis = 0; valmis < 2; ++valmis) {
      Game game(update);
      ui::Process process(game.Exe(), game.Path());
      Timing t = valmis ? TimeEnd(process, L"TForm1", RunUpdate, PressValmis)
                        : TimeEnd(process, L"TForm1", AsStarted, Close);
      Report(kinds[1 + valmis], round, t);
      wrong += t.status != kinds[1 + valmis].status;
    }
  }
  for (Kind& k : kinds) {
    std::vector<double>& v = k.gone_to_exit;
    std::sort(v.begin(), v.end());
    std::printf("%-14s hidden->exit, %zu rounds: median %.0f ms, min %.0f, max %.0f\n", k.name,
                v.size(), v[v.size() / 2], v.front(), v.back());
  }
  if (wrong != 0)
    std::printf("exit_timing: %d runs ended with another status than expected\n", wrong);
  return wrong == 0 ? 0 : 1;
}

double UnixNow() {
  FILETIME ft;
  GetSystemTimePreciseAsFileTime(&ft);
  ULARGE_INTEGER t{};
  t.LowPart = ft.dwLowDateTime;
  t.HighPart = ft.dwHighDateTime;
  return (static_cast<double>(t.QuadPart) - 116444736000000000.0) / 1e7;
}

int CloseWindowOf(const std::wstring& cls) {
  HWND main = nullptr;
  if (!ui::WaitUntil(
          [&] {
            main = FindWindowW(cls.c_str(), nullptr);
            return main != nullptr && IsWindowVisible(main) && IsWindowEnabled(main);
          },
          30000)) {
    std::fprintf(stderr, "exit_timing: no %ls window\n", cls.c_str());
    return 2;
  }
  Sleep(300);  // let the window settle
  PostMessageW(main, WM_CLOSE, 0, 0);
  while (IsWindowVisible(main)) Sleep(1);
  std::printf("hidden %.6f\n", UnixNow());
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"rounds" && argc >= 4)
    return Rounds(argv[2], argv[3], argc > 4 ? _wtoi(argv[4]) : 5);
  if (mode == L"close" && argc == 3) return CloseWindowOf(argv[2]);
  std::fprintf(stderr,
               "usage: exit_timing rounds MINIMAL_EXE UPDATE_EXE [ROUNDS]\n"
               "       exit_timing close CLASS\n");
  return 2;
}
