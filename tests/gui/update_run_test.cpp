// The update run through the window: by a click or a key, the store it leaves,
// "Valmis" ending with status 1, clicks no user made (posted twice, or while
// the failure box is open), and a long run: answering, its progress, and
// input, sent clicks, a close request and the end of the session while it
// works.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "forms/taskbar_progress.h"
#include "long_run.h"
#include "program_fixture.h"
#include "ui_driver.h"

#include <commctrl.h>  // after <windows.h>

namespace gui {
namespace {

TEST(UpdateButton, TypicalRunUpdatesTheStoreAndValmisEndsWithStatusOne) {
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
  EXPECT_TRUE(EqualRect(&done_place, &update_place))
      << "Valmis stands where the update button stood";
  ui::Click(done);
  EXPECT_EQ(program.process().WaitExit(), 1);
}

// Enter or Space right after the start runs the update; afterwards the focus
// is on Valmis, so the same key ends the program.
class KeyboardStart : public testing::TestWithParam<WORD> {};

TEST_P(KeyboardStart, KeyRightAfterStartRunsTheUpdateAndTheSameKeyEndsIt) {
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
  EXPECT_EQ(program.process().Focus(), program.DoneButton());

  ui::PressKey(GetParam());
  EXPECT_EQ(program.process().WaitExit(), 1);
}

INSTANTIATE_TEST_SUITE_P(EnterAndSpace, KeyboardStart, testing::Values(VK_RETURN, VK_SPACE),
                         [](const testing::TestParamInfo<WORD>& p) {
                           return std::string(p.param == VK_RETURN ? "Enter" : "Space");
                         });

// A click posted twice, as a script might post it: the first runs the
// update, the second finds the update button hidden and does nothing.
struct PostedClick {
  const char* name;
  void (*post)(HWND main, HWND update);
};

const PostedClick kPostedClicks[] = {
    {"BmClick", [](HWND, HWND update) { PostMessageW(update, BM_CLICK, 0, 0); }},
    {"Command",
     [](HWND main, HWND update) {
       PostMessageW(main, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(update), BN_CLICKED),
                    reinterpret_cast<LPARAM>(update));
     }},
};

class PostedTwice : public testing::TestWithParam<PostedClick> {};

TEST_P(PostedTwice, RunsOnceAndOpensNoBox) {
  GameFolder game;
  game.Put(L"update.pak", "a.txt\r\n");
  game.Put(L"a.txt", "A");
  Program program(game);
  HWND main = program.WaitReady();
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(ui::WaitUntil([&] { return GetForegroundWindow() == main; }));
  HWND update = program.UpdateButton();

  GetParam().post(main, update);
  GetParam().post(main, update);
  ASSERT_TRUE(program.WaitDone());
  // A second run would fail at once, the delivery being gone.
  EXPECT_EQ(program.process().WaitForMessageBox(1000), nullptr) << "a second run failed";
  EXPECT_TRUE(program.InDoneState());
  EXPECT_EQ(game.Get(L"Kysymys\\a.txt"), "A");
  EXPECT_EQ(game.Get(L"Kysymys\\kysymys.lst"), "a.txt\r\n");
  EXPECT_EQ(program.process().Focus(), program.DoneButton());
  ui::PressKey(VK_RETURN);
  EXPECT_EQ(program.process().WaitExit(), 1);
}

INSTANTIATE_TEST_SUITE_P(Clicks, PostedTwice, testing::ValuesIn(kPostedClicks),
                         [](const testing::TestParamInfo<PostedClick>& p) {
                           return std::string(p.param.name);
                         });

TEST(UpdateButton, ClickPostedWhileTheFailureBoxIsOpenDoesNothing) {
  GameFolder game;
  game.Put(L"update.pak", "a.txt\r\n");  // a.txt is missing
  Program program(game);
  HWND main = program.WaitReady();
  ASSERT_NE(main, nullptr);
  HWND update = program.UpdateButton();

  PostMessageW(update, BM_CLICK, 0, 0);
  PostMessageW(update, BM_CLICK, 0, 0);  // comes while the box of the first is open
  const std::wstring text = L"Cannot open file " + game.Path() + L"a.txt.";
  EXPECT_EQ(program.TakeFailureBox().text, text);
  EXPECT_EQ(program.process().WaitForMessageBox(1000), nullptr) << "the second click ran";
  ASSERT_NE(program.WaitReady(), nullptr);

  // A press after the box is closed runs the update again.
  ui::Click(update);
  EXPECT_EQ(program.TakeFailureBox().text, text);
}

// After a run ended part-way: the index, when there, is whole, and so is
// each question file there; the delivery stays whole until every copy is.
void ExpectStoreWhole(const GameFolder& game) {
  const std::string pak = ManyFilesPak();
  const std::optional<std::string> index = game.Get(L"Kysymys\\kysymys.lst");
  if (index) {
    EXPECT_EQ(*index, pak) << "the index";
  }
  int copied = 0;
  for (int i = 0; i < ManyFiles(); ++i) {
    const std::optional<std::string> copy = game.Get(L"Kysymys\\" + ManyFileName(i));
    if (!copy) continue;
    ++copied;
    EXPECT_EQ(*copy, "question " + std::to_string(i) + "\r\nanswer\r\n") << i;
  }
  if (copied == ManyFiles()) return;
  EXPECT_EQ(game.Get(L"update.pak"), pak);
  for (int i = 0; i < ManyFiles(); ++i) EXPECT_TRUE(game.Has(ManyFileName(i))) << i;
}

void ExpectAllMoved(const GameFolder& game) {
  for (int i : {0, ManyFiles() / 2, ManyFiles() - 1}) {
    EXPECT_EQ(game.Get(L"Kysymys\\" + ManyFileName(i)),
              "question " + std::to_string(i) + "\r\nanswer\r\n");
    EXPECT_FALSE(game.Has(ManyFileName(i)));
  }
  EXPECT_FALSE(game.Has(L"update.pak"));
}

// The taskbar progress as the program last set it, or -1 when cleared.
LONG_PTR TaskbarFigure(HWND app, const wchar_t* which) {
  HANDLE v = GetPropW(app, which);
  return v == nullptr ? -1 : reinterpret_cast<LONG_PTR>(v);
}

// What a watcher of a run sees while it works.
// Sends the message and says whether it was answered within two seconds.
bool Answered(HWND to, UINT msg, WPARAM wparam, LPARAM lparam) {
  DWORD_PTR result = 0;
  return SendMessageTimeoutW(to, msg, wparam, lparam, SMTO_ABORTIFHUNG, 2000, &result) != 0;
}

struct RunWatch {
  int asked = 0, unanswered = 0;
  int bar_seen = 0, bar_hidden = 0, bar_misplaced = 0;
  std::string bar_fault;  // the first seen
  LRESULT range = -1;
  std::atomic<LRESULT> last_pos{-1};
  std::atomic<bool> pos_fell{false};
  std::atomic<LONG_PTR> taskbar_total{-1}, taskbar_done{-1};
  std::atomic<bool> stopping{false};
  std::thread position_watch, taskbar_watch;

  ~RunWatch() { Stop(); }
  void Stop() {
    stopping = true;
    if (position_watch.joinable()) position_watch.join();
    if (taskbar_watch.joinable()) taskbar_watch.join();
  }

  // Asks for the position again as soon as it is answered, for as long as
  // the bar lives: the program answers right after it shows the last step.
  void WatchPosition(HWND bar) {
    DWORD_PTR pos = 0;
    while (SendMessageTimeoutW(bar, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 2000, &pos)) {
      if (static_cast<LRESULT>(pos) < last_pos) pos_fell = true;
      last_pos = static_cast<LRESULT>(pos);
    }
  }

  void Sample(Program& program) {
    HWND main = program.Main();
    if (main == nullptr) return;
    ++asked;
    // Well inside the 5 s after which Windows takes a window for hung; one
    // query in the emulated 32-bit Wine on a busy machine waited over 0.5 s.
    if (!Answered(main, WM_NULL, 0, 0) && IsWindow(main)) ++unanswered;
    if (HWND bar = ProgressBar(main)) {
      ++bar_seen;
      if (!IsWindowVisible(bar)) {
        // A bar on its way out is hidden before it goes: judged again once
        // the program has answered, when it is gone or shows again.
        Answered(main, WM_NULL, 0, 0);
        if (IsWindow(bar) && !IsWindowVisible(bar)) ++bar_hidden;
      }
      const std::string fault = BarFault(main, bar);
      if (!fault.empty() && bar_misplaced++ == 0) bar_fault = fault;
      if (!position_watch.joinable()) {
        DWORD_PTR high = 0;
        if (SendMessageTimeoutW(bar, PBM_GETRANGE, FALSE, 0, SMTO_ABORTIFHUNG, 500, &high))
          range = static_cast<LRESULT>(high);
        position_watch = std::thread([this, bar] { WatchPosition(bar); });
      }
    }
    if (!taskbar_watch.joinable()) {
      taskbar_watch = std::thread([this, app = program.App()] { WatchTaskbar(app); });
    }
  }

  // Reads the taskbar figures without waiting for the program, often enough
  // to see the last step, which stays set only while the clean-up works.
  void WatchTaskbar(HWND app) {
    while (!stopping && IsWindow(app)) {
      const LONG_PTR total = TaskbarFigure(app, forms::kTaskbarTotal);
      const LONG_PTR done = TaskbarFigure(app, forms::kTaskbarDone);
      if (total != -1) taskbar_total = total;
      if (done > taskbar_done) taskbar_done = done;
      Sleep(0);
    }
  }
};

// How the program goes on after what was done during the run.
enum class Then {
  kValmis,        // the run ends, and Valmis waits for the user
  kEndsAfterRun,  // the run ends, and then the program with status 0
  kEndsAtOnce,    // the program ends with status 0 while the run works
};

// What is done to the window while a long run works: `act` is called once,
// as soon as its progress shows, or a tenth of a second after the click when
// `before_bar` (the run is then looking at the entries, and the update
// button still stands).
struct DuringRun {
  const char* name;
  bool before_bar;
  Then then;
  void (*act)(Program& program, const RECT& update_place);
};

const DuringRun kDuringRun[] = {
    {"ClickAndKey", false, Then::kValmis,
     [](Program&, const RECT& update_place) {
       // Valmis will stand at that place and have the focus.
       ui::ClickAt((update_place.left + update_place.right) / 2,
                   (update_place.top + update_place.bottom) / 2);
       ui::PressKey(VK_SPACE);
       ui::PressKey(VK_RETURN);
     }},
    {"CloseRequest", false, Then::kEndsAfterRun,
     [](Program& program, const RECT&) {
       EXPECT_TRUE(Answered(program.Main(), WM_CLOSE, 0, 0))
           << "the close request was not answered during the run";
     }},
    // As another program or a script might send them: the window answers
    // each at once, and none starts a run or ends the program.
    {"SentClicks", true, Then::kValmis,
     [](Program& program, const RECT&) {
       HWND update = program.UpdateButton(), done = program.DoneButton();
       EXPECT_TRUE(IsWindowVisible(update)) << "the clicks came too late to find the button";
       EXPECT_TRUE(Answered(update, BM_CLICK, 0, 0));
       EXPECT_TRUE(Answered(program.Main(), WM_COMMAND,
                            MAKEWPARAM(GetDlgCtrlID(update), BN_CLICKED),
                            reinterpret_cast<LPARAM>(update)));
       EXPECT_TRUE(Answered(done, BM_CLICK, 0, 0)) << "Valmis, hidden";
     }},
    // As Windows ends the session: it asks each window, then tells the end.
    {"EndOfSession", false, Then::kEndsAtOnce,
     [](Program& program, const RECT&) {
       for (HWND w : {program.App(), program.Main()}) {
         DWORD_PTR allowed = 0;
         EXPECT_TRUE(
             SendMessageTimeoutW(w, WM_QUERYENDSESSION, 0, 0, SMTO_ABORTIFHUNG, 2000, &allowed))
             << "not answered during the run";
         EXPECT_TRUE(allowed) << "the program lets Windows end";
       }
       SendMessageTimeoutW(program.App(), WM_ENDSESSION, TRUE, 0, SMTO_ABORTIFHUNG, 2000, nullptr);
     }},
};

class LongRun : public testing::TestWithParam<DuringRun> {};

TEST_P(LongRun, AnswersShowsProgressAndDropsInput) {
  GameFolder game;
  PutManyFiles(game);
  Program program(game);
  HWND main = program.WaitReady();
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(ui::WaitUntil([&] { return GetForegroundWindow() == main; }));
  const RECT update_place = ui::Bounds(program.UpdateButton());

  ui::Click(program.UpdateButton());
  RunWatch watch;
  bool acted = false, still_running_after_act = false;
  const DWORD start = GetTickCount();
  while (program.process().Running() && !program.InDoneState() &&
         program.process().MessageBoxNow() == nullptr && GetTickCount() - start < 600'000) {
    watch.Sample(program);
    // Before the bar: once the click has started the run, which first looks
    // at every entry for a while before it writes anything.
    const bool now = GetParam().before_bar ? GetTickCount() - start >= 100 : watch.bar_seen > 0;
    if (!acted && now) {
      GetParam().act(program, update_place);
      acted = true;
      still_running_after_act = program.process().Running() && !program.InDoneState();
    }
    Sleep(GetParam().before_bar && !acted ? 1 : 20);
  }
  watch.Stop();
  EXPECT_EQ(program.process().MessageBoxNow(), nullptr) << "a second run failed";
  EXPECT_EQ(watch.unanswered, 0) << "of " << watch.asked;
  ASSERT_TRUE(acted) << "the run was not seen working";
  ASSERT_GT(watch.bar_seen, 0) << "no progress bar was seen during the run";
  EXPECT_EQ(watch.bar_hidden, 0);
  EXPECT_EQ(watch.bar_misplaced, 0) << watch.bar_fault;
  EXPECT_FALSE(watch.pos_fell);
  EXPECT_EQ(watch.range, ManyFiles() + 1) << "the merge and each file";

  if (GetParam().then == Then::kEndsAtOnce) {
    EXPECT_EQ(program.process().WaitExit(), 0);
    EXPECT_TRUE(game.Has(ManyFileName(ManyFiles() - 1))) << "the run went on to its end";
    ExpectStoreWhole(game);
    return;
  }
  ASSERT_TRUE(still_running_after_act) << "the run ended before the input was made";
  EXPECT_GE(watch.asked, 10);
  EXPECT_EQ(watch.last_pos.load(), watch.range) << "the bar did not reach its end";
  EXPECT_EQ(watch.taskbar_total.load(), ManyFiles() + 1);
  EXPECT_EQ(watch.taskbar_done.load(), ManyFiles() + 1);

  if (GetParam().then == Then::kEndsAfterRun) {
    // Held until the run is through, then honoured: the program ends as a
    // closed window does.
    EXPECT_EQ(program.process().WaitExit(60'000), 0);
    ExpectAllMoved(game);
    return;
  }
  ASSERT_TRUE(program.InDoneState());
  Sleep(500);
  EXPECT_TRUE(program.process().Running()) << "input made during the run pressed Valmis";
  EXPECT_EQ(ProgressBar(main), nullptr);
  EXPECT_EQ(TaskbarFigure(program.App(), forms::kTaskbarDone), -1);
  EXPECT_EQ(TaskbarFigure(program.App(), forms::kTaskbarTotal), -1);
  ExpectAllMoved(game);
  EXPECT_EQ(program.process().Focus(), program.DoneButton());
  ui::PressKey(VK_RETURN);
  EXPECT_EQ(program.process().WaitExit(), 1);
}

INSTANTIATE_TEST_SUITE_P(Input, LongRun, testing::ValuesIn(kDuringRun),
                         [](const testing::TestParamInfo<DuringRun>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
}  // namespace gui
