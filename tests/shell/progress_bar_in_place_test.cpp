// The window's run progress on a clock of the test's own: a run shows its
// bar and taskbar progress only once it has lasted half a second.
#include "forms/progress_bar_in_place.h"

#include <gtest/gtest.h>

#include <commctrl.h>  // after <windows.h>

#include "forms/taskbar_progress.h"

namespace {

// A form with a button in it, as the main window holds the update button.
class Form {
 public:
  Form() {
    form_ = CreateWindowExW(0, L"STATIC", L"form", WS_POPUP, 0, 0, 300, 200,
                            /*hWndParent=*/nullptr, /*hMenu=*/nullptr, GetModuleHandleW(nullptr),
                            /*lpParam=*/nullptr);
    place_ = CreateWindowExW(0, L"BUTTON", L"place", WS_CHILD | WS_VISIBLE, 24, 120, 241, 25, form_,
                             /*hMenu=*/nullptr, GetModuleHandleW(nullptr), /*lpParam=*/nullptr);
  }
  ~Form() { DestroyWindow(form_); }
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  HWND form() const { return form_; }
  HWND place() const { return place_; }
  HWND Bar() const { return FindWindowExW(form_, nullptr, PROGRESS_CLASSW, nullptr); }
  bool PlaceShown() const { return (GetWindowLongW(place_, GWL_STYLE) & WS_VISIBLE) != 0; }
  bool TaskbarSet() const { return GetPropW(form_, forms::kTaskbarTotal) != nullptr; }

 private:
  HWND form_ = nullptr, place_ = nullptr;
};

TEST(ProgressBarInPlace, ShowsOnlyOnceTheRunHasLastedHalfASecond) {
  struct Case {
    DWORD start;    // the clock when the run starts
    DWORD elapsed;  // when a step is told
    bool shown;
  } cases[] = {
      {1000, 499, false},
      {1000, 500, true},
      // The tick count wraps around during the run, 256 ms after its start.
      {0xFFFFFF00, 100, false},
      {0xFFFFFF00, 499, false},
      {0xFFFFFF00, 500, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.elapsed) + " ms after " + std::to_string(c.start));
    Form f;
    ASSERT_NE(f.place(), nullptr);
    DWORD now = c.start;
    {
      forms::ProgressBarInPlace progress(f.form(), f.place(), f.form(), [&] { return now; });
      progress(0, 3);
      now = c.start + c.elapsed;
      progress(1, 3);
      EXPECT_EQ(f.Bar() != nullptr, c.shown);
      EXPECT_EQ(f.PlaceShown(), !c.shown) << "the button stands where the bar would";
      if (c.shown) {
        EXPECT_EQ(SendMessageW(f.Bar(), PBM_GETPOS, 0, 0), 1);
        EXPECT_EQ(SendMessageW(f.Bar(), PBM_GETRANGE, FALSE, 0), 3);
        EXPECT_EQ(GetPropW(f.form(), forms::kTaskbarDone), reinterpret_cast<HANDLE>(1));
      } else {
        EXPECT_FALSE(f.TaskbarSet());
      }
    }
    // Once the run is over, all goes and the button is back.
    EXPECT_EQ(f.Bar(), nullptr);
    EXPECT_TRUE(f.PlaceShown());
    EXPECT_FALSE(f.TaskbarSet());
  }
}

}  // namespace
