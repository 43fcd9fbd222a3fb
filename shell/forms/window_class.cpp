/*
 * Registers window classes for the program's module and gives them and their windows the same
 * icon. A class must be registered before CreateWindowExW names it, and SetIcons needs the
 * finished window, the order Form::CreateHandle follows.
 */
#include "window_class.h"

namespace forms {

namespace {

// Shared: the system keeps one copy per size, so no icon is ever freed.
HICON ProgramIcon(int size) {
  return static_cast<HICON>(
      LoadImageW(Instance(), L"MAINICON", IMAGE_ICON, size, size, LR_DEFAULTCOLOR | LR_SHARED));
}

}  // namespace

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

void RegisterClassOnce(const wchar_t* name, WNDPROC proc) {
  WNDCLASSEXW existing{sizeof existing};
  // A name already registered keeps its first procedure; the `proc` passed now is ignored.
  if (GetClassInfoExW(Instance(), name, &existing)) return;
  WNDCLASSEXW wc{sizeof wc};
  wc.lpfnWndProc = proc;
  wc.hInstance = Instance();
  wc.hIcon = ProgramIcon(GetSystemMetrics(SM_CXICON));
  wc.hIconSm = ProgramIcon(GetSystemMetrics(SM_CXSMICON));
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // A system colour stands in for a brush as its index plus one.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = name;
  if (!RegisterClassExW(&wc)) throw WindowRefused("Error creating window class");
}

void SetIcons(HWND hwnd) {
  SendMessageW(hwnd, WM_SETICON, ICON_BIG,
               reinterpret_cast<LPARAM>(ProgramIcon(GetSystemMetrics(SM_CXICON))));
  SendMessageW(hwnd, WM_SETICON, ICON_SMALL,
               reinterpret_cast<LPARAM>(ProgramIcon(GetSystemMetrics(SM_CXSMICON))));
}

}  // namespace forms
