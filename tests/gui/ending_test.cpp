// Ways of ending other than "Valmis": each ends with status 0 and touches no
// file. Every way is tried in the ready state; the run changes nothing that a
// way of closing goes through, so one case closes after the run.
#include <gtest/gtest.h>

#include <optional>
#include <string>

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

// A game folder with a delivery, and the program started in it.
class Closing : public testing::Test {
 protected:
  Closing() {
    game_.Put(L"update.pak", "a.txt\r\n");
    game_.Put(L"a.txt", "A");
  }
  // Closes the running program in that way, which must end it with status 0
  // and leave the store and the delivery as they were.
  void CloseAndCheck(Program& program, const Ending& ending) {
    std::optional<std::string> index = game_.Get(L"Kysymys\\kysymys.lst");
    bool delivery = game_.Has(L"update.pak");
    ending.act(program);
    EXPECT_EQ(program.process().WaitExit(), 0);
    EXPECT_EQ(game_.Get(L"Kysymys\\kysymys.lst"), index);
    EXPECT_EQ(game_.Has(L"update.pak"), delivery);
  }

  GameFolder game_;
};

class ClosingReady : public Closing, public testing::WithParamInterface<Ending> {};

TEST_P(ClosingReady, EndsWithStatusZeroAndTouchesNoFile) {
  Program program(game_);
  ASSERT_NE(program.WaitReady(), nullptr);
  CloseAndCheck(program, GetParam());
}

INSTANTIATE_TEST_SUITE_P(AllWays, ClosingReady, testing::ValuesIn(kEndings),
                         [](const testing::TestParamInfo<Ending>& p) {
                           return std::string(p.param.name);
                         });

TEST_F(Closing, AfterTheRunTheCloseBoxEndsWithStatusZeroAndTouchesNoFile) {
  Program program(game_);
  ASSERT_NE(program.WaitReady(), nullptr);
  ui::Click(program.UpdateButton());
  ASSERT_TRUE(program.WaitDone());
  CloseAndCheck(program, Ending{"CloseBoxClick", ClickCloseBox});
}

}  // namespace
}  // namespace gui
