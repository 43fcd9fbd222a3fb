// Progress on the program's taskbar button.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

namespace forms {

class TaskbarProgress {
 public:
  virtual ~TaskbarProgress() = default;
  virtual void Set(int32_t done, int32_t total) = 0;
  virtual void Clear() = 0;
};

// Windows' own (ITaskbarList3) for the button of `window`; does nothing where
// the taskbar has no progress (Vista). Each call is also left on `window` as
// the properties kTaskbarDone and kTaskbarTotal, removed by Clear, for those
// who cannot see the taskbar. Needs COM on this thread for as long as it
// lives.
std::unique_ptr<TaskbarProgress> MakeTaskbarProgress(HWND window);

inline constexpr wchar_t kTaskbarDone[] = L"TaskbarProgressDone";
inline constexpr wchar_t kTaskbarTotal[] = L"TaskbarProgressTotal";

}  // namespace forms
