#include "failure_boxes.h"

#include <vector>

#include "failure_text.h"
#include "path_separators.h"

namespace forms {

namespace {

struct DisableContext {
  HWND keep;
  std::vector<HWND> disabled;
};

BOOL CALLBACK DisableOne(HWND hwnd, LPARAM param) {
  auto* c = reinterpret_cast<DisableContext*>(param);
  if (hwnd != c->keep && IsWindowVisible(hwnd) && IsWindowEnabled(hwnd)) {
    EnableWindow(hwnd, FALSE);
    c->disabled.push_back(hwnd);
  }
  return TRUE;
}

// Every visible, enabled top-level window of this thread but `keep`.
std::vector<HWND> DisableTaskWindows(HWND keep) {
  DisableContext context{keep, {}};
  EnumThreadWindows(GetCurrentThreadId(), DisableOne, reinterpret_cast<LPARAM>(&context));
  return std::move(context.disabled);
}

std::wstring ModuleName(const void* address) {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      static_cast<LPCWSTR>(address), &module);
  wchar_t path[MAX_PATH + 1] = {};
  GetModuleFileNameW(module, path, MAX_PATH);
  return LastName(path);
}

}  // namespace

void ShowFailureBox(HWND owner, const std::wstring& caption, const std::wstring& text) {
  HWND active = GetActiveWindow();
  if (owner != nullptr && active != nullptr && active != owner) {
    // The box opens on the monitor of its owner: bring the zero-sized owner
    // to the middle of the active window's monitor.
    MONITORINFO monitor{sizeof monitor};
    if (GetMonitorInfoW(MonitorFromWindow(active, MONITOR_DEFAULTTONEAREST), &monitor)) {
      const RECT& m = monitor.rcWork;
      SetWindowPos(owner, nullptr, (m.left + m.right) / 2, (m.top + m.bottom) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  // The box disables its owner itself; the other windows of the program are
  // ours to disable, so none of them takes input while the box is open.
  std::vector<HWND> disabled = DisableTaskWindows(owner);
  MessageBoxW(owner, text.c_str(), caption.c_str(), MB_ICONERROR | MB_OK);
  for (HWND hwnd : disabled) EnableWindow(hwnd, TRUE);
  if (active != nullptr && IsWindow(active)) SetActiveWindow(active);
}

void ShowLastResort(const std::wstring& kind, const std::wstring& message, const void* address) {
  const std::wstring text = LastResortText(kind, ModuleName(address), address, message);
  MessageBoxW(nullptr, text.c_str(), L"Application Error", MB_ICONERROR | MB_OK | MB_TASKMODAL);
}

}  // namespace forms
