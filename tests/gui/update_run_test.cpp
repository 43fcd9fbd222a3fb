// The update run through the window: by a click or a key, the store it leaves,
// "Valmis" ending with status 1, and input made while the run works.
#include <gtest/gtest.h>

#include <string>

#include "program_fixture.h"
#include "ui_driver.h"

namespace gui {
namespace {

TEST(UpdateRun, TypicalRunUpdatesTheStoreAndValmisEndsWithStatusOne) {
  GameFolder game;
  game.Put(L"Kysymys\\kysymys.lst", "old.txt\r\nb.txt\r\n");
  game.Put(L"update.pak", "a.txt\r\nb.txt\nc.txt");
  game.Put(L"a.txt", "x\ny");
  game.Put(L"b.txt", "one\rtwo\r");
  game.Put(L"c.txt", "");
  Program program(game);
  ASSERT_NE(program.WaitReady(), nullptr);
  HWND update = program.UpdateButton();
  RECT update_place = ui::Bounds(update);

  ui::Click(update);
  ASSERT_TRUE(program.WaitDone());
  EXPECT_EQ(program.process().MessageBoxNow(), nullptr);

  EXPECT_EQ(game.Get(L"Kysymys\\kysymys.lst"), "old.txt\r\nb.txt\r\na.txt\r\nc.txt\r\n");
  EXPECT_EQ(game.Get(L"Kysymys\\a.txt"), "x\r\ny");
  EXPECT_EQ(game.Get(L"Kysymys\\b.txt"), "one\r\ntwo\r\n");
  EXPECT_TRUE(game.Has(L"Kysymys\\c.txt"));
  EXPECT_EQ(game.Get(L"Kysymys\\c.txt"), "");
  for (const wchar_t* gone : {L"update.pak", L"a.txt", L"b.txt", L"c.txt"}) {
    EXPECT_FALSE(game.Has(gone)) << "delivery left behind";
  }
  EXPECT_TRUE(game.Has(L"update.exe"));

  HWND done = program.DoneButton();
  RECT done_place = ui::Bounds(done);
  EXPECT_TRUE(EqualRect(&done_place, &update_place)) << "Valmis stands where the update button stood";
  ui::Click(done);
  EXPECT_EQ(program.process().WaitExit(), 1);
}

// Enter or Space right after the start runs the update; afterwards the focus
// is on no button, so Tab reaches Valmis, which then ends the program.
class KeyboardStart : public testing::TestWithParam<WORD> {};

TEST_P(KeyboardStart, KeyRightAfterStartRunsTheUpdate) {
  GameFolder game;
  game.Put(L"update.pak", "a.txt\r\n");
  game.Put(L"a.txt", "A");
  Program program(game);
  HWND main = program.WaitReady();
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(ui::WaitUntil([&] { return GetForegroundWindow() == main; }));
  EXPECT_EQ(program.process().Focus(), program.UpdateButton());

  ui::PressKey(GetParam());
  ASSERT_TRUE(program.WaitDone());
  EXPECT_EQ(game.Get(L"Kysymys\\a.txt"), "A");

  ui::PressKey(GetParam());
  Sleep(300);
  EXPECT_TRUE(program.process().Running()) << "the key does not reach Valmis without focus";
  ui::PressKey(VK_TAB);
  ASSERT_TRUE(ui::WaitUntil([&] { return program.process().Focus() == program.DoneButton(); }));
  ui::PressKey(GetParam());
  EXPECT_EQ(program.process().WaitExit(), 1);
}

INSTANTIATE_TEST_SUITE_P(EnterAndSpace, KeyboardStart, testing::Values(VK_RETURN, VK_SPACE),
                         [](const testing::TestParamInfo<WORD>& p) {
                           return std::string(p.param == VK_RETURN ? "Enter" : "Space");
                         });

// True when the program's thread does not answer within a short time: it is
// inside a handler.
bool Busy(HWND window) {
  DWORD_PTR result = 0;
  return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 100, &result) == 0;
}

TEST(Window, InputMadeWhileTheRunWorksIsDropped) {
  GameFolder game;
  game.Put(L"update.pak", "big.txt\r\n");
  // Large enough that the run takes a noticeable time.
  std::string big;
  for (int i = 0; i < 4 * 1024 * 1024; ++i) big += "question line\n";
  game.Put(L"big.txt", big);
  Program program(game);
  HWND main = program.WaitReady();
  ASSERT_NE(main, nullptr);
  HWND update = program.UpdateButton();

  ui::Click(update);
  ASSERT_TRUE(ui::WaitUntil([&] { return Busy(main); }, 3000)) << "the run ended too soon";
  // A second click at the same place: Valmis will stand there.
  ui::Click(update);
  bool queued_while_busy = Busy(main);
  ASSERT_TRUE(program.WaitDone());
  if (!queued_while_busy) GTEST_SKIP() << "the run ended before the second click was made";
  Sleep(500);
  EXPECT_TRUE(program.process().Running()) << "the click made during the run pressed Valmis";
  EXPECT_EQ(game.Get(L"Kysymys\\big.txt").value_or("").size(), big.size() + 4 * 1024 * 1024);
}

}  // namespace
}  // namespace gui
