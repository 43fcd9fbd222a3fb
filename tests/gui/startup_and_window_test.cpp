// Start-up and the window: what the ready window shows, the start requests
// (maximised, minimised, another current folder), and minimising to the
// taskbar entry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_fixture.h"
#include "ui_driver.h"

namespace gui {
namespace {

TEST(ReadyWindow, ShowsTitlePlaceTextsAndButtons) {
  GameFolder game;
  game.Put(L"update.pak", "a.txt\r\n");
  Program program(game);
  HWND main = program.WaitReady();
  // WaitReady gives null when the window is not ready in time; stopping here keeps the checks
  // below from using a null handle.
  ASSERT_NE(main, nullptr);

  EXPECT_EQ(ui::Text(main), kCaption);
  RECT outer = ui::Bounds(main);
  EXPECT_EQ(outer.left, 192);
  EXPECT_EQ(outer.top, 107);
  EXPECT_EQ(outer.right - outer.left, 298);
  EXPECT_EQ(outer.bottom - outer.top, 187);
  EXPECT_FALSE(ui::Style(main) & (WS_HSCROLL | WS_VSCROLL)) << "scroll bars at the stored size";

  // Owned by the application window, which carries the title; neither window
  // is a tool window, so the one taskbar entry is the application's.
  HWND app = program.App();
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(GetWindow(main, GW_OWNER), app);
  EXPECT_EQ(ui::Text(app), kTitle);
  // The taskbar shows an entry only for a visible window, so the application window must count as
  // shown.
  EXPECT_TRUE(IsWindowVisible(app));
  EXPECT_EQ(GetWindow(app, GW_OWNER), nullptr);
  EXPECT_FALSE(GetWindowLongPtrW(app, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
  // An owned window gets a taskbar entry of its own only with this style, which would make two
  // entries for one program.
  EXPECT_FALSE(GetWindowLongPtrW(main, GWL_EXSTYLE) & WS_EX_APPWINDOW);
  // The title bar shows the program icon: its yellow question mark.
  RECT client = ui::ClientBounds(main);
  // The first 40 pixels of the title bar, from the frame's top down to the client area: at the
  // stored place, x from 192 to 232.
  RECT title_start{outer.left, outer.top, outer.left + 40, client.top};
  EXPECT_GT(ui::CountScreenPixels(title_start, RGB(255, 255, 0)), 10) << "no program icon";

  // The visible children in tab order: the four lines, then the update
  // button; the done button lies hidden at the same place.
  std::vector<HWND> shown;
  for (HWND h : ui::Children(main)) {
    if (IsWindowVisible(h)) shown.push_back(h);
  }
  // Fatal because the checks below index the list: 0 to 3 are the text lines and 4 is the button.
  ASSERT_EQ(shown.size(), 5u);
  const POINT text_places[4] = {{8, 16}, {8, 40}, {8, 64}, {8, 88}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    // Case is ignored, so the class passes as "Static" or "STATIC".
    EXPECT_EQ(_wcsicmp(ui::ClassOf(shown[i]).c_str(), L"Static"), 0);
    EXPECT_EQ(ui::Text(shown[i]), kTexts[i]);
    POINT p = ClientPlace(main, shown[i]);
    EXPECT_EQ(p.x, text_places[i].x);
    EXPECT_EQ(p.y, text_places[i].y);
    RECT r = ui::Bounds(shown[i]);
    // Measured here instead of written as numbers, since the width depends on the font that the
    // system supplies. The negative height asks for characters 11 pixels high, about 8 points at
    // 96 dpi.
    SIZE expected = TextLineSize(kTexts[i], -11);
    EXPECT_EQ(r.right - r.left, expected.cx) << "sized to its text";
    EXPECT_EQ(r.bottom - r.top, expected.cy) << "sized to its text";
    EXPECT_FALSE(ui::Style(shown[i]) & WS_TABSTOP);
  }
  HWND update = shown[4];
  EXPECT_EQ(ui::Text(update), kUpdateButton);
  EXPECT_TRUE(ui::Style(update) & WS_TABSTOP);
  POINT p = ClientPlace(main, update);
  RECT r = ui::Bounds(update);
  EXPECT_EQ(p.x, 24);
  EXPECT_EQ(p.y, 120);
  EXPECT_EQ(r.right - r.left, 241);
  EXPECT_EQ(r.bottom - r.top, 25);

  HWND done = program.DoneButton();
  ASSERT_NE(done, nullptr);
  EXPECT_FALSE(IsWindowVisible(done));
  // A hidden window still has its rectangle, so its place can be compared before it is ever shown.
  RECT d = ui::Bounds(done);
  EXPECT_TRUE(EqualRect(&d, &r)) << "the done button stands where the update button stands";

  EXPECT_EQ(program.process().Focus(), update);
}

// Both folders hold a list and an a.txt, with different contents, so a path taken from the current
// folder shows itself: z.txt in kysymys.lst for the list, "other" for the copied file.
TEST(StartUp, AnotherCurrentFolderChangesNoPath) {
  GameFolder game;
  game.Put(L"update.pak", "a.txt\r\n");
  game.Put(L"a.txt", "A");
  ui::TempFolder elsewhere(L"muualla");
  ui::WriteFileBytes(elsewhere.Path() + L"update.pak", "z.txt\r\n");
  ui::WriteFileBytes(elsewhere.Path() + L"a.txt", "other");

  Program program(game, -1, elsewhere.Path());
  ASSERT_NE(program.WaitReady(), nullptr);
  ui::Click(program.UpdateButton());
  ASSERT_TRUE(program.WaitDone());
  EXPECT_EQ(game.Get(L"Kysymys\\kysymys.lst"), "a.txt\r\n");
  EXPECT_EQ(game.Get(L"Kysymys\\a.txt"), "A");
  EXPECT_FALSE(game.Has(L"update.pak"));
  // The other list must survive as well: a run removes the list it has used.
  EXPECT_EQ(ui::ReadFileBytes(elsewhere.Path() + L"update.pak"), "z.txt\r\n");
  EXPECT_TRUE(ui::FileExists(elsewhere.Path() + L"a.txt"));
}

TEST(StartUp, MaximisedStartKeepsTheControlsAtTheirPlaces) {
  GameFolder game;
  game.Put(L"update.pak", "a.txt\r\n");
  Program program(game, SW_SHOWMAXIMIZED);
  HWND main = program.WaitReady();
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(IsZoomed(main));
  // Measured from the client area's corner, so the numbers are those of the normal window: the
  // controls neither move nor stretch with it.
  POINT p = ClientPlace(main, program.UpdateButton());
  EXPECT_EQ(p.x, 24);
  EXPECT_EQ(p.y, 120);
  p = ClientPlace(main, program.Control(L"Static", kTexts[0]));
  EXPECT_EQ(p.x, 8);
  EXPECT_EQ(p.y, 16);
  EXPECT_FALSE(ui::Style(main) & (WS_HSCROLL | WS_VSCROLL));
}

TEST(StartUp, MinimisedStartShowsOnlyTheTaskbarEntryUntilRestored) {
  GameFolder game;
  game.Put(L"update.pak", "a.txt\r\n");
  Program program(game, SW_SHOWMINNOACTIVE);
  // WaitReady cannot serve here, as it waits for a visible main window; the minimised application
  // window is the sign that start-up has come far enough.
  ASSERT_TRUE(ui::WaitUntil([&] { return program.App() != nullptr && IsIconic(program.App()); }));
  HWND main = program.Main();
  // The window is found although hidden, because Main looks through top-level windows shown or
  // not.
  ASSERT_NE(main, nullptr);
  EXPECT_FALSE(IsWindowVisible(main));

  // Goes to the application window, which holds the taskbar entry, and is posted so that the test
  // does not wait inside the program's handling of it.
  PostMessageW(program.App(), WM_SYSCOMMAND, SC_RESTORE, 0);
  ASSERT_NE(program.WaitReady(), nullptr);
  EXPECT_TRUE(IsWindowVisible(program.UpdateButton()));
}

TEST(Window, MinimisingHidesTheWindowBehindTheTaskbarEntryAndRestoringBringsItBack) {
  GameFolder game;
  game.Put(L"update.pak", "a.txt\r\n");
  game.Put(L"a.txt", "A");
  Program program(game);
  HWND main = program.WaitReady();
  ASSERT_NE(main, nullptr);
  // The run is finished first so that the window is in a state unlike the one at start-up; a
  // restore that merely set the window up anew would show the update button again.
  ui::Click(program.UpdateButton());
  ASSERT_TRUE(program.WaitDone());

  PostMessageW(main, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  // Both halves matter: the request went to the main window, yet it is the application window that
  // becomes minimised while the main one is hidden.
  ASSERT_TRUE(ui::WaitUntil([&] { return IsIconic(program.App()) && !IsWindowVisible(main); }));
  PostMessageW(program.App(), WM_SYSCOMMAND, SC_RESTORE, 0);
  ASSERT_TRUE(ui::WaitUntil([&] { return IsWindowVisible(main) && !IsIconic(program.App()); }));
  EXPECT_TRUE(program.InDoneState()) << "back in the state it had";
  RECT outer = ui::Bounds(main);
  EXPECT_EQ(outer.left, 192);
  EXPECT_EQ(outer.top, 107);
}

}  // namespace
}  // namespace gui
