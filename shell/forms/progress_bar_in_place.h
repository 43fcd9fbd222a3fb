// What the window does while an update run works: it keeps answering paint
// and sent messages, so it repaints and Windows never takes it for hung, and
// a run that lasts shows its progress in a bar in the update button's place
// and on the taskbar button. Input stays in the queue (BusyScope drops it
// after the run); a quit asked for meanwhile is kept for the message loop.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "taskbar_progress.h"

namespace forms {

class ProgressBarInPlace {
 public:
  // Milliseconds, as GetTickCount counts them (wrapping around).
  using Clock = std::function<DWORD()>;

  // The bar takes the place of `place`, a child of `form`, which is hidden
  // while the bar shows; the taskbar progress goes on the button of
  // `taskbar_window`. The run's time is read from `clock`.
  ProgressBarInPlace(HWND form, HWND place, HWND taskbar_window, Clock clock = GetTickCount);
  // Removes the bar and the taskbar progress, and shows `place` again.
  ~ProgressBarInPlace();
  ProgressBarInPlace(const ProgressBarInPlace&) = delete;
  ProgressBarInPlace& operator=(const ProgressBarInPlace&) = delete;

  // A qs::ProgressCallback: `done` of `total` steps.
  void operator()(int32_t done, int32_t total);

  // A run shorter than this looks as if there were no progress at all.
  static constexpr DWORD kShowAfterMs = 500;
  // Messages are answered and the figures shown at most this often.
  static constexpr DWORD kAnswerEveryMs = 25;

 private:
  void Show(int32_t total);
  void Answer();

  HWND form_, place_, taskbar_window_;
  Clock clock_;
  DWORD start_, last_answer_;
  HWND bar_ = nullptr;
  int32_t shown_ = -1;  // position of the bar
  bool com_ = false;
  std::unique_ptr<TaskbarProgress> taskbar_;
  bool quit_ = false;
  WPARAM quit_code_ = 0;
};

}  // namespace forms
