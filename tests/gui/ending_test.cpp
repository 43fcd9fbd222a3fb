// Ways of ending other than "Valmis": each ends with status 0 and touches no
// file, in the ready state and after the run.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "program_fixture.h"
#include "ui_driver.h"

namespace gui {
namespace {

struct Ending {
  const char* name;
  void (*act)(Program& program);
};

// A real click on the close box: found by asking the window what lies under
// points along its title bar.
void ClickCloseBox(Program& p) {
  HWND main = p.Main();
  RECT outer = ui::Bounds(main);
  RECT client = ui::ClientBounds(main);
  int y = (outer.top + client.top) / 2;
  for (int x = outer.right - 1; x > outer.left; --x) {
    DWORD_PTR hit = 0;
    SendMessageTimeoutW(main, WM_NCHITTEST, 0, MAKELPARAM(x, y), SMTO_NORMAL, 2000, &hit);
    if (hit == HTCLOSE) {
      ui::ClickAt(x, y);
      return;
    }
  }
  ADD_FAILURE() << "no close box in the title bar";
}

const Ending kEndings[] = {
    {"CloseRequest", [](Program& p) { PostMessageW(p.Main(), WM_CLOSE, 0, 0); }},
    {"CloseBoxClick", ClickCloseBox},
    {"AltF4",
     [](Program& p) {
       SetForegroundWindow(p.Main());
       ui::WaitUntil([&] { return GetForegroundWindow() == p.Main(); });
       ui::PressKey(VK_F4, {VK_MENU});
     }},
    {"SystemMenuClose", [](Program& p) { PostMessageW(p.Main(), WM_SYSCOMMAND, SC_CLOSE, 0); }},
    {"TaskbarEntryClose", [](Program& p) { PostMessageW(p.App(), WM_SYSCOMMAND, SC_CLOSE, 0); }},
    {"EndOfSession",
     [](Program& p) {
       for (HWND w : {p.App(), p.Main()}) {
         DWORD_PTR allowed = 0;
         SendMessageTimeoutW(w, WM_QUERYENDSESSION, 0, 0, SMTO_NORMAL, 2000, &allowed);
         EXPECT_TRUE(allowed) << "the program lets Windows end";
       }
       SendMessageTimeoutW(p.App(), WM_ENDSESSION, TRUE, 0, SMTO_NORMAL, 2000, nullptr);
     }},
};

class Closing : public testing::TestWithParam<std::tuple<Ending, bool>> {};

TEST_P(Closing, EndsWithStatusZeroAndTouchesNoFile) {
  const Ending& ending = std::get<0>(GetParam());
  const bool done_state = std::get<1>(GetParam());
  GameFolder game;
  game.Put(L"update.pak", "a.txt\r\n");
  game.Put(L"a.txt", "A");
  Program program(game);
  ASSERT_NE(program.WaitReady(), nullptr);
  if (done_state) {
    ui::Click(program.UpdateButton());
    ASSERT_TRUE(program.WaitDone());
  }
  std::string index = game.Get(L"Kysymys\\kysymys.lst");
  bool delivery = game.Has(L"update.pak");

  ending.act(program);
  EXPECT_EQ(program.process().WaitExit(), 0);
  EXPECT_EQ(game.Get(L"Kysymys\\kysymys.lst"), index);
  EXPECT_EQ(game.Has(L"update.pak"), delivery);
}

INSTANTIATE_TEST_SUITE_P(
    AllWays, Closing, testing::Combine(testing::ValuesIn(kEndings), testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<Ending, bool>>& p) {
      return std::string(std::get<0>(p.param).name) + (std::get<1>(p.param) ? "_Done" : "_Ready");
    });

}  // namespace
}  // namespace gui
