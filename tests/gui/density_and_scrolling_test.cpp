// Screen density and scrolling: the controls grow with the font and the
// client area holds them all, and so does a long run's progress bar with a
// tall title bar; a window smaller than its controls scrolls.
#include <gtest/gtest.h>

#include <string>

#include "long_run.h"
#include "program_fixture.h"
#include "ui_driver.h"

namespace gui {
namespace {

// Sets a value under HKEY_CURRENT_USER for programs started from now on, and
// puts the old one back at the end.
class UserSetting {
 public:
  UserSetting(const wchar_t* key, const wchar_t* name, DWORD type, const void* data, DWORD size)
      : name_(name) {
    RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_,
                    nullptr);
    DWORD old_size = sizeof old_;
    had_old_ = RegQueryValueExW(key_, name, nullptr, &old_type_, old_, &old_size) == ERROR_SUCCESS;
    old_size_ = old_size;
    RegSetValueExW(key_, name, 0, type, static_cast<const BYTE*>(data), size);
  }
  ~UserSetting() {
    if (had_old_) {
      RegSetValueExW(key_, name_, 0, old_type_, old_, old_size_);
    } else {
      RegDeleteValueW(key_, name_);
    }
    RegCloseKey(key_);
  }
  UserSetting(const UserSetting&) = delete;
  UserSetting& operator=(const UserSetting&) = delete;

 private:
  HKEY key_ = nullptr;
  const wchar_t* name_;
  bool had_old_ = false;
  DWORD old_type_ = 0, old_size_ = 0;
  BYTE old_[256] = {};
};

// The screen's pixels per inch.
class ScreenDensity : public UserSetting {
 public:
  explicit ScreenDensity(DWORD dpi)
      : UserSetting(L"Control Panel\\Desktop", L"LogPixels", REG_DWORD, &dpi, sizeof dpi) {}
};

// The height of the title bar's text area, in twips as a negative number
// (-15 a pixel at 96 pixels per inch).
class TitleBarHeight : public UserSetting {
 public:
  explicit TitleBarHeight(const wchar_t* twips)
      : UserSetting(L"Control Panel\\Desktop\\WindowMetrics", L"CaptionHeight", REG_SZ, twips,
                    static_cast<DWORD>((wcslen(twips) + 1) * sizeof(wchar_t))) {}
};

struct DensityCase {
  DWORD dpi;
  int font_height;  // the stored -11, scaled and rounded
};

class Density : public testing::TestWithParam<DensityCase> {};

TEST_P(Density, ControlsGrowWithTheFontAndTheClientAreaHoldsThemAll) {
  GameFolder game;
  game.Put(L"update.pak", "a.txt\r\n");
  SIZE client_at_96{};
  {
    ScreenDensity at_96(96);
    Program program(game);
    RECT c = ui::ClientBounds(program.WaitReady());
    client_at_96 = {c.right - c.left, c.bottom - c.top};
    PostMessageW(program.Main(), WM_CLOSE, 0, 0);
    ASSERT_EQ(program.process().WaitExit(), 0);
  }

  ScreenDensity density(GetParam().dpi);
  Program program(game);
  HWND main = program.WaitReady();
  ASSERT_NE(main, nullptr);
  const int font_height = GetParam().font_height;
  const int zero = TextLineSize(L"0", font_height).cy - 4;  // height of "0" in that font
  ASSERT_NE(zero, 13) << "this density shows no scaling of the controls";
  auto scaled = [&](int edge) { return MulDiv(edge, zero, 13); };

  RECT outer = ui::Bounds(main);
  EXPECT_EQ(outer.left, 192);
  EXPECT_EQ(outer.top, 107);

  HWND update = program.UpdateButton();
  POINT p = ClientPlace(main, update);
  RECT r = ui::Bounds(update);
  EXPECT_EQ(p.x, scaled(24));
  EXPECT_EQ(p.y, scaled(120));
  EXPECT_EQ(r.right - r.left, scaled(24 + 241) - scaled(24));
  EXPECT_EQ(r.bottom - r.top, scaled(120 + 25) - scaled(120));
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    HWND line = program.Control(L"Static", kTexts[i]);
    ASSERT_NE(line, nullptr);
    p = ClientPlace(main, line);
    r = ui::Bounds(line);
    EXPECT_EQ(p.x, scaled(8));
    EXPECT_EQ(p.y, scaled(16 + 24 * i));
    SIZE text = TextLineSize(kTexts[i], font_height);
    EXPECT_EQ(r.right - r.left, text.cx) << "the line is drawn in the scaled font";
    EXPECT_EQ(r.bottom - r.top, text.cy) << "the line is drawn in the scaled font";
  }

  // The client area grows at least by the same ratio, so nothing is cut off.
  RECT client = ui::ClientBounds(main);
  EXPECT_GE(client.right - client.left, scaled(client_at_96.cx) - 1);
  EXPECT_NEAR(client.bottom - client.top, scaled(client_at_96.cy), 1);
  EXPECT_FALSE(ui::Style(main) & (WS_HSCROLL | WS_VSCROLL));
  for (HWND child : ui::Children(main)) {
    if (!IsWindowVisible(child)) continue;
    RECT c = ui::Bounds(child);
    EXPECT_LE(c.right, client.right);
    EXPECT_LE(c.bottom, client.bottom);
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, Density,
                         testing::Values(DensityCase{120, -14}, DensityCase{144, -17}),
                         [](const testing::TestParamInfo<DensityCase>& p) {
                           return "Dpi" + std::to_string(p.param.dpi);
                         });

// A long run's progress bar with a title bar taller than the system's own,
// which leaves less room at the window's stored outer size (-480 twips: a
// client area 146 pixels high at 96 pixels per inch under Wine 8), at each
// density. The run fails part-way, at a missing file; the window stays ready,
// the update button back in its place, and Enter runs the update again.
class BarAtDensity : public testing::TestWithParam<DWORD> {};

TEST_P(BarAtDensity, ShowsWholeInTheClientAreaOverNoOtherControl) {
  ScreenDensity density(GetParam());
  TitleBarHeight title_bar(L"-480");
  GameFolder game;
  PutManyFiles(game);
  const std::wstring missing = ManyFileName(500);
  ASSERT_TRUE(DeleteFileW((game.Path() + missing).c_str()));
  Program program(game);
  HWND main = program.WaitReady();
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(ui::WaitUntil([&] { return GetForegroundWindow() == main; }));
  const RECT outer = ui::Bounds(main), client = ui::ClientBounds(main);
  ASSERT_GE(client.top - outer.top, MulDiv(480, GetParam(), 1440))
      << "the title bar is not as tall as asked";
  HWND update = program.UpdateButton();
  const RECT update_place = ui::Bounds(update);

  ui::Click(update);
  int bar_seen = 0;
  std::string fault;
  HWND box = nullptr;
  const DWORD start = GetTickCount();
  while (program.process().Running() && (box = program.process().MessageBoxNow()) == nullptr &&
         GetTickCount() - start < 600'000) {
    // Judged while shown: it is hidden for a moment as it is made and destroyed.
    HWND bar = ProgressBar(main);
    if (bar != nullptr && IsWindowVisible(bar)) {
      ++bar_seen;
      if (fault.empty()) fault = BarFault(main, bar);
    }
    Sleep(10);
  }
  ASSERT_NE(box, nullptr);
  EXPECT_GT(bar_seen, 0) << "the run ended before its progress showed";
  EXPECT_EQ(fault, "");

  const ui::MessageBoxInfo info = program.TakeFailureBox();
  EXPECT_EQ(info.text, L"Cannot open file " + game.Path() + missing + L".");
  ASSERT_NE(program.WaitReady(), nullptr);
  EXPECT_EQ(ProgressBar(main), nullptr);
  ASSERT_TRUE(IsWindowVisible(update)) << "the update button is not back";
  const RECT place = ui::Bounds(update);
  EXPECT_TRUE(EqualRect(&place, &update_place)) << Describe(place);
  EXPECT_EQ(program.process().Focus(), update);

  // A run shows its bar after half a second, or fails before.
  ui::PressKey(VK_RETURN);
  EXPECT_TRUE(ui::WaitUntil([&] {
    return ProgressBar(main) != nullptr || program.process().MessageBoxNow() != nullptr;
  })) << "Enter did not run the update again";
}

INSTANTIATE_TEST_SUITE_P(TallTitleBar, BarAtDensity, testing::Values(96, 120, 144),
                         [](const testing::TestParamInfo<DWORD>& p) {
                           return "Dpi" + std::to_string(p.param);
                         });

TEST(Scrolling, ShrinkingBelowTheControlsShowsScrollBars) {
  GameFolder game;
  game.Put(L"update.pak", "a.txt\r\n");
  Program program(game);
  HWND main = program.WaitReady();
  ASSERT_NE(main, nullptr);
  HWND update = program.UpdateButton();

  SetWindowPos(main, nullptr, 0, 0, 160, 110, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_TRUE(ui::WaitUntil(
      [&] { return (ui::Style(main) & (WS_HSCROLL | WS_VSCROLL)) == (WS_HSCROLL | WS_VSCROLL); }));
  // Scrolled to the end, the button's far corner comes into view.
  SendMessageW(main, WM_VSCROLL, SB_BOTTOM, 0);
  SendMessageW(main, WM_HSCROLL, SB_BOTTOM, 0);
  RECT client = ui::ClientBounds(main), button = ui::Bounds(update);
  EXPECT_LE(button.bottom, client.bottom);
  EXPECT_LE(button.right, client.right);

  SetWindowPos(main, nullptr, 0, 0, 298, 187, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_TRUE(ui::WaitUntil([&] { return !(ui::Style(main) & (WS_HSCROLL | WS_VSCROLL)); }));
  POINT p = ClientPlace(main, update);
  EXPECT_EQ(p.x, 24) << "back at its place once the bars are gone";
  EXPECT_EQ(p.y, 120);
}

}  // namespace
}  // namespace gui
