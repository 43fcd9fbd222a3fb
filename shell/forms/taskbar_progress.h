// Progress on the program's taskbar button.
#pragma once

#include <windows.h>

#include <cstdint>

struct ITaskbarList3;

namespace forms {

// Windows' own (ITaskbarList3) for the button of `window`; does nothing where
// the taskbar has no progress (Vista). Each call is also left on `window` as
// the properties kTaskbarDone and kTaskbarTotal, removed by Clear, for those
// who cannot see the taskbar. Needs COM on this thread for as long as it
// lives.
class TaskbarProgress {
 public:
  explicit TaskbarProgress(HWND window);
  ~TaskbarProgress();
  TaskbarProgress(const TaskbarProgress&) = delete;
  TaskbarProgress& operator=(const TaskbarProgress&) = delete;

  void Set(int32_t done, int32_t total);
  void Clear();

 private:
  void Release();

  HWND window_;
  ITaskbarList3* list_ = nullptr;
};

inline constexpr wchar_t kTaskbarDone[] = L"TaskbarProgressDone";
inline constexpr wchar_t kTaskbarTotal[] = L"TaskbarProgressTotal";

}  // namespace forms
