// Running update.exe unattended as the GUI tests of "/S" do: its standard
// error through a pipe, the visible windows it opens, the lines of its log,
// and the settings the test command gives (a small disk, read-only files
// that hold for this user).
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "program_fixture.h"
#include "ui_driver.h"

namespace gui {

inline std::wstring FromAnsi(const std::string& text) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

// The program's top-level windows that are visible now.
inline std::vector<HWND> VisibleWindows(DWORD pid) {
  std::vector<HWND> visible;
  for (HWND hwnd : ui::TopWindowsOf(pid))
    if (IsWindowVisible(hwnd)) visible.push_back(hwnd);
  return visible;
}

struct Ended {
  long status = -1;                   // -1: killed after the time ran out
  std::vector<std::wstring> windows;  // classes of the visible windows seen while it ran
  std::string standard_error;
};

// Starts update.exe with `arguments` in `current_folder`, its standard error
// a pipe, and watches for visible windows until it ends. `while_running`, when
// given, is called on each round with the bytes waiting on standard error,
// before the round reads them: a program blocked on a long message is still
// blocked then.
inline Ended RunProgram(
    const std::wstring& exe, const std::wstring& arguments, const std::wstring& current_folder,
    const std::function<void(HANDLE process, DWORD pid, DWORD waiting)>& while_running = nullptr) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) throw std::runtime_error("no pipe");
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdError = write_end;
  PROCESS_INFORMATION info{};
  std::wstring command = L"\"" + exe + L"\" " + arguments;
  // A Wine under heavy load now and then fails a start that succeeds a
  // moment later; a start that keeps failing is the test's failure.
  BOOL started = FALSE;
  DWORD error = 0;
  for (int attempt = 0; attempt < 5 && !started; ++attempt) {
    if (attempt > 0) Sleep(1000);
    started = CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                             current_folder.c_str(), &startup, &info);
    if (!started) error = GetLastError();
  }
  CloseHandle(write_end);
  if (!started) {
    CloseHandle(read_end);
    throw std::runtime_error("cannot start update.exe (error " + std::to_string(error) + ")");
  }
  Ended ended;
  char buffer[4096];
  DWORD got = 0;
  const DWORD deadline = GetTickCount() + 60000;
  for (;;) {
    for (HWND h : VisibleWindows(info.dwProcessId)) {
      const std::wstring cls = ui::ClassOf(h);
      if (std::find(ended.windows.begin(), ended.windows.end(), cls) == ended.windows.end()) {
        ended.windows.push_back(cls);
      }
    }
    DWORD waiting = 0;
    if (!PeekNamedPipe(read_end, nullptr, 0, nullptr, &waiting, nullptr)) waiting = 0;
    if (while_running) while_running(info.hProcess, info.dwProcessId, waiting);
    while (waiting > 0 && ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      ended.standard_error.append(buffer, got);
      if (!PeekNamedPipe(read_end, nullptr, 0, nullptr, &waiting, nullptr)) waiting = 0;
    }
    if (WaitForSingleObject(info.hProcess, 1) == WAIT_OBJECT_0) break;
    if (static_cast<LONG>(GetTickCount() - deadline) > 0) {
      TerminateProcess(info.hProcess, 99);
      WaitForSingleObject(info.hProcess, 5000);
      break;
    }
  }
  DWORD code = 0;
  if (GetExitCodeProcess(info.hProcess, &code) && code != 99)
    ended.status = static_cast<long>(code);
  // What the program wrote is in the pipe by now. Only what is waiting is
  // read: a process Wine starts on the program's behalf (the desktop's
  // explorer.exe, when the program is the first to need one) may hold the
  // pipe's write end for ever, so a read until its end could wait for ever.
  for (DWORD waiting = 0;
       PeekNamedPipe(read_end, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0;) {
    if (!ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) || got == 0) break;
    ended.standard_error.append(buffer, got);
  }
  CloseHandle(read_end);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return ended;
}

inline Ended RunProgram(
    const GameFolder& game, const std::wstring& arguments, const std::wstring& current_folder,
    const std::function<void(HANDLE process, DWORD pid, DWORD waiting)>& while_running = nullptr) {
  return RunProgram(game.Exe(), arguments, current_folder, while_running);
}

// The log line's four fields: time, program folder, result, message.
struct LogLine {
  std::string time, folder, result, message;
};

// The lines of the log after `before`; each must end with CR LF.
inline std::vector<LogLine> NewLines(const std::string& log, const std::string& before) {
  std::vector<LogLine> lines;
  if (log.compare(0, before.size(), before) != 0) {
    ADD_FAILURE() << "the log's earlier lines changed";
    return lines;
  }
  std::string rest = log.substr(before.size());
  size_t start = 0;
  while (start < rest.size()) {
    size_t end = rest.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "a log line without CR LF: " << rest.substr(start);
      break;
    }
    std::string line = rest.substr(start, end - start);
    LogLine fields;
    std::string* parts[] = {&fields.time, &fields.folder, &fields.result};
    size_t at = 0;
    for (std::string* part : parts) {
      size_t tab = line.find('\t', at);
      if (tab == std::string::npos) {
        ADD_FAILURE() << "a log line with fewer than four fields: " << line;
        break;
      }
      *part = line.substr(at, tab - at);
      at = tab + 1;
    }
    fields.message = line.substr(std::min(at, line.size()));
    if (fields.message.find('\t') != std::string::npos)
      ADD_FAILURE() << "a log line with more than four fields: " << line;
    lines.push_back(fields);
    start = end + 2;
  }
  return lines;
}

// The small disk that the test command gives, ending with "\"; empty when none.
inline std::wstring SmallDisk() {
  const char* given = std::getenv("UPDATE_SMALL_DISK");
  if (given == nullptr || *given == '\0') return L"";
  std::wstring path = FromAnsi(given);
  if (path.back() != L'\\') path += L'\\';
  return path;
}

// The folder of the Unix links the test command made (UPDATE_LINKS), ending
// with "\\"; empty when none was given.
inline std::wstring UnixLinks() {
  const char* given = std::getenv("UPDATE_LINKS");
  return given == nullptr || *given == '\0' ? std::wstring() : FromAnsi(given) + L"\\";
}

// A copy of the update.exe beside the tests put into `folder` (ending with
// "\\"); its path, or empty when it could not be copied.
inline std::wstring ProgramCopiedInto(const std::wstring& folder) {
  const std::wstring exe = folder + L"update.exe";
  return CopyFileW((ui::OwnFolder() + L"update.exe").c_str(), exe.c_str(), FALSE) ? exe
                                                                                  : std::wstring();
}

// True when this user cannot write a read-only file (root can, under Wine).
inline bool ReadOnlyHolds() {
  ui::TempFolder folder(L"read-only probe");
  const std::wstring probe = folder.Path() + L"probe";
  ui::WriteFileBytes(probe, "x");
  SetFileAttributesW(probe.c_str(), FILE_ATTRIBUTE_READONLY);
  HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  const bool holds = h == INVALID_HANDLE_VALUE;
  if (!holds) CloseHandle(h);
  SetFileAttributesW(probe.c_str(), FILE_ATTRIBUTE_NORMAL);
  return holds;
}

}  // namespace gui
