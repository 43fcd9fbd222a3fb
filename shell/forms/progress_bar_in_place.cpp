#include "progress_bar_in_place.h"

#include <commctrl.h>
#include <objbase.h>

#include <utility>

namespace forms {

ProgressBarInPlace::ProgressBarInPlace(HWND form, HWND place, HWND taskbar_window, Clock clock)
    : form_(form), place_(place), taskbar_window_(taskbar_window), clock_(std::move(clock)) {
  start_ = last_answer_ = clock_();
}

ProgressBarInPlace::~ProgressBarInPlace() {
  if (taskbar_ != nullptr) taskbar_->Clear();
  taskbar_.reset();
  if (com_) CoUninitialize();
  if (bar_ != nullptr) {
    DestroyWindow(bar_);
    ShowWindow(place_, SW_SHOWNA);
  }
  if (quit_) PostQuitMessage(static_cast<int>(quit_code_));
}

void ProgressBarInPlace::operator()(int32_t done, int32_t total) {
  const DWORD now = clock_();
  // The last step is shown as soon as it is told: the bar ends full.
  const bool finished = bar_ != nullptr && done == total && shown_ != done;
  if (now - last_answer_ < kAnswerEveryMs && !finished) return;
  last_answer_ = now;
  if (bar_ == nullptr && now - start_ >= kShowAfterMs) Show(total);
  if (bar_ != nullptr && done != shown_) {
    SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(done), 0);
    if (taskbar_ != nullptr) taskbar_->Set(done, total);
    shown_ = done;
  }
  Answer();
}

void ProgressBarInPlace::Show(int32_t total) {
  static const bool registered = [] {
    INITCOMMONCONTROLSEX classes{sizeof classes, ICC_PROGRESS_CLASS};
    return InitCommonControlsEx(&classes) != FALSE;
  }();
  if (!registered) return;
  // In the place of the button, which the bar stands in for while the run
  // works: it fits wherever the button does, at any density and title bar
  // height, and covers nothing else.
  RECT r;
  GetWindowRect(place_, &r);
  MapWindowPoints(/*hWndFrom=*/nullptr, form_, reinterpret_cast<POINT*>(&r), 2);
  ShowWindow(place_, SW_HIDE);
  bar_ = CreateWindowExW(0, PROGRESS_CLASSW, /*lpWindowName=*/nullptr, WS_CHILD | WS_VISIBLE,
                         r.left, r.top, r.right - r.left, r.bottom - r.top, form_,
                         /*hMenu=*/nullptr, GetModuleHandleW(nullptr), /*lpParam=*/nullptr);
  if (bar_ == nullptr) {  // the run goes on without it
    ShowWindow(place_, SW_SHOWNA);
    return;
  }
  SendMessageW(bar_, PBM_SETRANGE32, 0, total);
  com_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  if (com_) taskbar_ = std::make_unique<TaskbarProgress>(taskbar_window_);
}

void ProgressBarInPlace::Answer() {
  // Peeking handles the messages other threads and programs send (Windows'
  // test for a hung window among them) before it looks at the queue; only
  // paint is taken from the queue, and a quit, which comes whatever the
  // filter, is kept for later.
  MSG msg;
  for (int i = 0; i < 64 && PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE); ++i) {
    if (msg.message == WM_QUIT) {
      quit_ = true;
      quit_code_ = msg.wParam;
      continue;
    }
    DispatchMessageW(&msg);
  }
}

}  // namespace forms
