// Screen density and scrolling: the controls grow with the font and the
// client area holds them all; a window smaller than its controls scrolls.
#include <gtest/gtest.h>

#include <string>

#include "program_fixture.h"
#include "ui_driver.h"

namespace gui {
namespace {

// Sets the screen's pixels per inch for programs started from now on, and
// puts the old value back at the end.
class ScreenDensity {
 public:
  explicit ScreenDensity(DWORD dpi) {
    RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0,
                    KEY_READ | KEY_WRITE, nullptr, &key_, nullptr);
    DWORD size = sizeof old_;
    had_old_ = RegQueryValueExW(key_, L"LogPixels", nullptr, nullptr,
                                reinterpret_cast<BYTE*>(&old_), &size) == ERROR_SUCCESS;
    Set(dpi);
  }
  ~ScreenDensity() {
    if (had_old_) {
      Set(old_);
    } else {
      RegDeleteValueW(key_, L"LogPixels");
    }
    RegCloseKey(key_);
  }

 private:
  void Set(DWORD dpi) {
    RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi),
                   sizeof dpi);
  }
  HKEY key_ = nullptr;
  DWORD old_ = 96;
  bool had_old_ = false;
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

TEST(Window, ShrinkingBelowTheControlsShowsScrollBars) {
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
