// The window program as a user meets it: the real update.exe, started in a
// game folder of its own, driven through its windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "failure_text.h"
#include "question_store/errors.h"
#include "ui_driver.h"

namespace {

// Starts a copy of update.exe in a temporary folder, drives it with clicks, keys and window
// messages, and checks its windows, files and exit status. GameFolder must be filled before
// Program is constructed, because the program reads its update list at start-up, and it must
// outlive the Program that runs from it. Program looks windows up afresh on each call and polls
// for states, since the other process changes them in its own time. The usual path is to wait
// until ready, press the update button, then wait for the done state or take the failure box. The
// density tests also change a registry value of the current user, which lasts beyond one process.
const std::wstring kTitle = L"Visakone päivitysohjelma";
const std::wstring kCaption = L"Visakone päivitys";
// In tab order and from top to bottom. Spaces count, including the doubled and trailing ones: the
// texts are compared exactly and their measured widths give the expected control sizes.
const std::wstring kTexts[4] = {
    L"Tämä ohjelma päivittää  visakone-",
    L"pelin kysymysvaraston. jos haluat poistaa vanhat",
    L"kysymykset, poista \"kysymys\"- hakemistosta ",
    L"kysymys.lst -tiedosto ennen alla olevan napin painamista",
};
// The button captions double as lookup keys: UpdateButton() and DoneButton() find their control by
// this text, so a changed caption makes the lookup fail.
const std::wstring kUpdateButton = L"Päivitä kysymykset";
const std::wstring kDoneButton = L"Valmis";

// A game folder with a copy of update.exe in it.
class GameFolder {
 public:
  // The folder name holds a space and a non-ASCII letter, so paths and the messages that quote
  // them are tested with both.
  GameFolder() : folder_(L"Visakone peli ä") {
    // Created for all tests, as the index and the copied question files go there; the
    // missing-folder case removes it again. Path() ends with a backslash, so names are appended
    // directly.
    CreateDirectoryW((Path() + L"Kysymys").c_str(), nullptr);
    std::wstring exe = ui::OwnFolder() + L"update.exe";
    // FALSE lets the copy replace an existing file. Throwing here stops the test before a Program
    // is built on a folder without an executable; folder_ is already constructed, so its
    // destructor still runs.
    if (!CopyFileW(exe.c_str(), Exe().c_str(), FALSE)) {
      throw std::runtime_error("update.exe is not beside the test program");
    }
  }
  const std::wstring& Path() const { return folder_.Path(); }
  std::wstring Exe() const { return Path() + L"update.exe"; }
  // The name is relative to the game folder and may include a subfolder, as in
  // "Kysymys\\kysymys.lst". Tests rely on the bytes arriving unchanged, because line endings are
  // part of what they check.
  void Put(const std::wstring& name, const std::string& bytes) const {
    ui::WriteFileBytes(Path() + name, bytes);
  }
  std::string Get(const std::wstring& name) const { return ui::ReadFileBytes(Path() + name); }
  bool Has(const std::wstring& name) const { return ui::FileExists(Path() + name); }

 private:
  ui::TempFolder folder_;
};

// The running program and its two windows.
class Program {
 public:
  // The process starts as soon as the object is built. An empty folder argument means the game
  // folder becomes the current folder; show is handed on to ui::Process, with -1 as the default.
  explicit Program(const GameFolder& game, int show = -1, const std::wstring& folder = L"")
      : process_(game.Exe(), folder.empty() ? game.Path() : folder, show) {}

  ui::Process& process() { return process_; }
  HWND App() { return Find(L"TApplication"); }
  HWND Main() { return Find(L"TForm1"); }
  // Waits until the main window is visible and enabled, with no box open.
  HWND WaitReady() {
    // Kept outside the lambda so that the handle from the successful poll is the one returned. On
    // a timeout the result is null, even if a window was found but never became ready.
    HWND main = nullptr;
    bool ready = ui::WaitUntil([&] {
      main = Main();
      return main != nullptr && IsWindowVisible(main) && IsWindowEnabled(main) &&
             process_.MessageBoxNow() == nullptr;
    });
    return ready ? main : nullptr;
  }
  // Finds hidden children too: the tests get a handle for the done button while it is still
  // invisible.
  HWND Control(const std::wstring& cls, const std::wstring& text) {
    return ui::FindChild(Main(), cls, text);
  }
  HWND UpdateButton() { return Control(L"Button", kUpdateButton); }
  HWND DoneButton() { return Control(L"Button", kDoneButton); }
  // The two buttons share one place and swap visibility, so both halves are checked. A null handle
  // for either one, as when the window is gone, counts as not done.
  bool InDoneState() {
    HWND done = DoneButton();
    HWND update = UpdateButton();
    return done != nullptr && IsWindowVisible(done) && update != nullptr &&
           !IsWindowVisible(update);
  }
  bool WaitDone() {
    return ui::WaitUntil([&] { return InDoneState(); });
  }
  // The box that a failure opens; closes it with its OK button.
  ui::MessageBoxInfo TakeFailureBox() {
    HWND box = process_.WaitForMessageBox();
    // With no box in time the result is an empty info, so the caller's comparison of the text
    // fails instead of the test waiting on a null handle.
    if (box == nullptr) return {};
    // Read before the click, as the handle is of no use once the box closes.
    ui::MessageBoxInfo info = ui::ReadMessageBox(box);
    HWND ok = ui::FindChild(box, L"Button", L"OK");
    SendMessageW(ok, BM_CLICK, 0, 0);
    // The click can return before the box is destroyed, so its end is awaited; otherwise a
    // following WaitReady() or box lookup could still see the old one.
    ui::WaitUntil([&] { return !IsWindow(box); });
    return info;
  }

 private:
  // The program's top-level window of that class, shown or not.
  HWND Find(const std::wstring& cls) {
    // Takes the first match in the order that TopWindows() gives, and returns null while no such
    // window exists.
    for (HWND h : process_.TopWindows()) {
      if (ui::ClassOf(h) == cls) return h;
    }
    return nullptr;
  }

  ui::Process process_;
};

// The size that a text line takes in the window's font, as measured here:
// its text extent and two pixels each side.
SIZE TextLineSize(const std::wstring& text, int font_height) {
  // A negative height asks for a character height without internal leading; a positive one would
  // mean the cell height and give another size. The stored font uses -11 at 96 pixels per inch.
  HFONT font = CreateFontW(font_height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                           DEFAULT_PITCH | FF_DONTCARE, L"MS Sans Serif");
  // Measured on the screen's device context at run time, so the expected sizes follow the fonts of
  // the machine instead of fixed numbers.
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  // The old font goes back before the new one is deleted, as a font must not be deleted while it
  // is selected into a device context.
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  DeleteObject(font);
  // Two pixels on both sides make four per dimension: an extent of 100 by 13 gives 104 by 17.
  return {size.cx + 4, size.cy + 4};
}

// Turns the child's screen position into the parent's client coordinates, which leave out the
// frame and title bar. With the client origin at (200, 130), a child at (224, 250) gives (24,
// 120).
POINT ClientPlace(HWND parent, HWND child) {
  RECT r = ui::Bounds(child);
  POINT p{r.left, r.top};
  ScreenToClient(parent, &p);
  return p;
}

// ---------------------------------------------------------------------------

TEST(ReadyWindow, ShowsTitlePlaceTextsAndButtons) {
  GameFolder game;
  // A list must be present, or the start-up error box would keep WaitReady() from succeeding. The
  // listed a.txt is not needed, as this test never runs the update.
  game.Put(L"update.pak", "a.txt\r\n");
  Program program(game);
  HWND main = program.WaitReady();
  ASSERT_NE(main, nullptr);

  EXPECT_EQ(ui::Text(main), kCaption);
  RECT outer = ui::Bounds(main);
  EXPECT_EQ(outer.left, 192);
  EXPECT_EQ(outer.top, 107);
  // Width and height are those of the whole window, frame and title bar included.
  EXPECT_EQ(outer.right - outer.left, 298);
  EXPECT_EQ(outer.bottom - outer.top, 187);
  EXPECT_FALSE(ui::Style(main) & (WS_HSCROLL | WS_VSCROLL)) << "scroll bars at the stored size";

  // Owned by the application window, which carries the title; neither window
  // is a tool window, so the one taskbar entry is the application's.
  HWND app = program.App();
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(GetWindow(main, GW_OWNER), app);
  EXPECT_EQ(ui::Text(app), kTitle);
  EXPECT_TRUE(IsWindowVisible(app));
  EXPECT_EQ(GetWindow(app, GW_OWNER), nullptr);
  EXPECT_FALSE(GetWindowLongPtrW(app, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
  EXPECT_FALSE(GetWindowLongPtrW(main, GWL_EXSTYLE) & WS_EX_APPWINDOW);
  // The title bar shows the program icon: its yellow question mark.
  RECT client = ui::ClientBounds(main);
  // The first 40 pixels of the title bar, from the window's top down to the client area. More than
  // ten pure yellow pixels are asked for, not an exact count, as the icon may be drawn at
  // different sizes.
  RECT title_start{outer.left, outer.top, outer.left + 40, client.top};
  EXPECT_GT(ui::CountScreenPixels(title_start, RGB(255, 255, 0)), 10) << "no program icon";

  // The visible children in tab order: the four lines, then the update
  // button; the done button lies hidden at the same place.
  std::vector<HWND> shown;
  for (HWND h : ui::Children(main)) {
    if (IsWindowVisible(h)) shown.push_back(h);
  }
  // Must be an ASSERT: the code below indexes shown[0] to shown[4].
  ASSERT_EQ(shown.size(), 5u);
  const POINT text_places[4] = {{8, 16}, {8, 40}, {8, 64}, {8, 88}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    // Window class names ignore case in Windows, so the comparison does too.
    EXPECT_EQ(_wcsicmp(ui::ClassOf(shown[i]).c_str(), L"Static"), 0);
    EXPECT_EQ(ui::Text(shown[i]), kTexts[i]);
    POINT p = ClientPlace(main, shown[i]);
    EXPECT_EQ(p.x, text_places[i].x);
    EXPECT_EQ(p.y, text_places[i].y);
    RECT r = ui::Bounds(shown[i]);
    SIZE expected = TextLineSize(kTexts[i], -11);
    EXPECT_EQ(r.right - r.left, expected.cx) << "sized to its text";
    EXPECT_EQ(r.bottom - r.top, expected.cy) << "sized to its text";
    // The lines are no tab stops, so the Tab key skips them and goes to the buttons.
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
  RECT d = ui::Bounds(done);
  EXPECT_TRUE(EqualRect(&d, &r)) << "the done button stands where the update button stands";

  // The keyboard tests build on this: Enter or Space right after the start has to reach the update
  // button.
  EXPECT_EQ(program.process().Focus(), update);
}


// ---------------------------------------------------------------------------
// The update run through the window

TEST(UpdateRun, TypicalRunUpdatesTheStoreAndValmisEndsWithStatusOne) {
  GameFolder game;
  // b.txt is already in the index and is delivered again, so the run must keep its old place and
  // not list it twice.
  game.Put(L"Kysymys\\kysymys.lst", "old.txt\r\nb.txt\r\n");
  // Mixes a CRLF, a lone LF and a last entry with no line end; all three must be read as separate
  // names.
  game.Put(L"update.pak", "a.txt\r\nb.txt\nc.txt");
  // The sources use LF alone, CR alone and no content. Both kinds of line end must come out as
  // CRLF, while a missing last line end stays missing: "x\ny" becomes "x\r\ny".
  game.Put(L"a.txt", "x\ny");
  game.Put(L"b.txt", "one\rtwo\r");
  game.Put(L"c.txt", "");
  Program program(game);
  ASSERT_NE(program.WaitReady(), nullptr);
  HWND update = program.UpdateButton();
  // Taken before the run, to compare with the place of the done button once that has taken over.
  RECT update_place = ui::Bounds(update);

  ui::Click(update);
  ASSERT_TRUE(program.WaitDone());
  EXPECT_EQ(program.process().MessageBoxNow(), nullptr);

  // The old entries keep their order and the new ones follow in list order: a.txt is added, b.txt
  // is skipped as present, c.txt is added.
  EXPECT_EQ(game.Get(L"Kysymys\\kysymys.lst"), "old.txt\r\nb.txt\r\na.txt\r\nc.txt\r\n");
  EXPECT_EQ(game.Get(L"Kysymys\\a.txt"), "x\r\ny");
  EXPECT_EQ(game.Get(L"Kysymys\\b.txt"), "one\r\ntwo\r\n");
  // Existence is checked apart from the content, so that an empty delivered file is shown to have
  // been created.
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
  // The done button ends the program with status 1; the other ways of closing, tested further
  // down, give 0.
  EXPECT_EQ(program.process().WaitExit(), 1);
}

TEST(UpdateRun, MissingUpdateListIsReportedBeforeTheWindowAndTheEmptyListFailsTheRun) {
  GameFolder game;
  Program program(game);

  HWND box = program.process().WaitForMessageBox();
  ASSERT_NE(box, nullptr);
  // The main window may exist by now but must not be visible, so both a null and a hidden handle
  // are accepted.
  HWND main = program.Main();
  EXPECT_TRUE(main == nullptr || !IsWindowVisible(main)) << "the box comes before the window";
  ui::MessageBoxInfo info = ui::ReadMessageBox(box);
  EXPECT_EQ(info.caption, kTitle);
  EXPECT_EQ(info.text, L"Cannot open file " + game.Path() + L"update.pak.");
  EXPECT_EQ(info.owner, program.App());
  EXPECT_EQ(ui::Text(info.owner), kTitle);
  // Comparing the whole list also rules out further buttons, such as Cancel.
  EXPECT_EQ(info.buttons, std::vector<std::wstring>{L"OK"});
  EXPECT_TRUE(info.icon == IDI_ERROR) << "the error icon";
  // The box is active, so Enter closes it.
  ASSERT_TRUE(ui::WaitUntil([&] { return GetForegroundWindow() == box; }));
  ui::PressKey(VK_RETURN);
  ASSERT_TRUE(ui::WaitUntil([&] { return !IsWindow(box); }));

  // The window then opens ready; the run fails on entry 0, with no full stop
  // after the ")".
  main = program.WaitReady();
  ASSERT_NE(main, nullptr);
  ui::Click(program.UpdateButton());
  box = program.process().WaitForMessageBox();
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(IsWindowEnabled(main)) << "the window takes no input while the box is open";
  info = program.TakeFailureBox();
  EXPECT_EQ(info.text, L"List index out of bounds (0)");
  EXPECT_EQ(info.caption, kTitle);

  // Ready again means the window is enabled and the box gone; the update button must still be the
  // visible one, as the run did not finish.
  ASSERT_NE(program.WaitReady(), nullptr);
  EXPECT_TRUE(IsWindowVisible(program.UpdateButton()));
  EXPECT_FALSE(IsWindowVisible(program.DoneButton()));
  EXPECT_TRUE(ui::WaitUntil([&] { return GetForegroundWindow() == main; }))
      << "the window is active again after the box";
  EXPECT_EQ(game.Get(L"Kysymys\\kysymys.lst"), "") << "an empty index was made, then the run failed";
}

// Shows the order of a run: the index is written first, then files are transferred one by one, and
// the delivery is deleted only after success. That order lets a user add the missing file and
// press again.
TEST(UpdateRun, FailedTransferLeavesTheWindowReadyAndASecondPressCompletes) {
  GameFolder game;
  game.Put(L"update.pak", "a.txt\r\nb.txt\r\nc.txt\r\n");
  game.Put(L"a.txt", "A");
  // b.txt is left out on purpose: a.txt before it gets transferred, and c.txt after it must not be
  // reached.
  game.Put(L"c.txt", "C");
  Program program(game);
  ASSERT_NE(program.WaitReady(), nullptr);

  ui::Click(program.UpdateButton());
  ui::MessageBoxInfo info = program.TakeFailureBox();
  EXPECT_EQ(info.text, L"Cannot open file " + game.Path() + L"b.txt.");
  ASSERT_NE(program.WaitReady(), nullptr);
  EXPECT_FALSE(program.InDoneState());
  EXPECT_EQ(game.Get(L"Kysymys\\kysymys.lst"), "a.txt\r\nb.txt\r\nc.txt\r\n");
  EXPECT_EQ(game.Get(L"Kysymys\\a.txt"), "A");
  EXPECT_FALSE(game.Has(L"Kysymys\\c.txt"));
  for (const wchar_t* kept : {L"update.pak", L"a.txt", L"c.txt"}) {
    EXPECT_TRUE(game.Has(kept)) << "nothing is deleted after a failure";
  }

  game.Put(L"b.txt", "B");
  ui::Click(program.UpdateButton());
  ASSERT_TRUE(program.WaitDone());
  EXPECT_EQ(program.process().MessageBoxNow(), nullptr);
  // The second run finds the three names already in the index from the failed run and adds none of
  // them again.
  EXPECT_EQ(game.Get(L"Kysymys\\kysymys.lst"), "a.txt\r\nb.txt\r\nc.txt\r\n");
  EXPECT_EQ(game.Get(L"Kysymys\\b.txt"), "B");
  EXPECT_EQ(game.Get(L"Kysymys\\c.txt"), "C");
  EXPECT_FALSE(game.Has(L"update.pak"));
}

// What the box says for the failures a user meets, with the full-stop rule
// applied to the real messages; the window stays ready after each.
struct FailureCase {
  // Becomes the last part of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  const char* update_list;
  // False makes the test remove the folder that GameFolder created.
  bool question_folder;
  // The expected text, given the game folder (ending with "\").
  std::wstring (*text)(const std::wstring& folder);
};

std::wstring Ansi(const std::string& bytes) {
  // The first call only measures. The length is passed explicitly, so no terminating zero is
  // counted and the result has exactly n characters.
  int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
  return wide;
}

// The first two cases differ in the last character of the path: after "x-" no full stop is added,
// after "x1" one is. The other two fail for reasons other than a missing source file.
const FailureCase kFailureCases[] = {
    {"SourceEndingWithHyphenGetsNoStop", "x-\r\n", true,
     [](const std::wstring& f) { return L"Cannot open file " + f + L"x-"; }},
    {"SourceEndingWithDigitGetsTheStop", "x1\r\n", true,
     [](const std::wstring& f) { return L"Cannot open file " + f + L"x1."; }},
    {"MissingQuestionFolder", "a.txt\r\n", false,
     [](const std::wstring& f) { return L"Cannot create file " + f + L"Kysymys\\kysymys.lst."; }},
    {"EntryLeavingTheFolder", "a.txt\r\n..\\x.txt\r\n", true,
     [](const std::wstring&) {
       // The expectation is built from the program's own message and full-stop functions, then
       // widened from the ANSI code page so it can be compared with the text of the box.
       return Ansi(forms::WithFullStop(qs::UnsafeEntryMessage("..\\x.txt")));
     }},
};

class FailureBox : public testing::TestWithParam<FailureCase> {};

TEST_P(FailureBox, ShowsTheMessageAndLeavesTheWindowReady) {
  GameFolder game;
  // RemoveDirectoryW removes empty folders only, so this has to come before anything is put
  // inside.
  if (!GetParam().question_folder) RemoveDirectoryW((game.Path() + L"Kysymys").c_str());
  game.Put(L"update.pak", GetParam().update_list);
  // Present in all cases, so that those listing a.txt fail for their own reason and not because
  // this file is missing. The "x-" and "x1" cases do not list it.
  game.Put(L"a.txt", "A");
  Program program(game);
  ASSERT_NE(program.WaitReady(), nullptr);

  ui::Click(program.UpdateButton());
  ui::MessageBoxInfo info = program.TakeFailureBox();
  EXPECT_EQ(info.text, GetParam().text(game.Path()));
  EXPECT_EQ(info.caption, kTitle);
  ASSERT_NE(program.WaitReady(), nullptr);
  EXPECT_FALSE(program.InDoneState());
  // A failed run must keep the delivery, so the user can try again.
  EXPECT_TRUE(game.Has(L"update.pak"));
}

INSTANTIATE_TEST_SUITE_P(Messages, FailureBox, testing::ValuesIn(kFailureCases),
                         [](const testing::TestParamInfo<FailureCase>& p) {
                           return std::string(p.param.name);
                         });

// ---------------------------------------------------------------------------
// Keyboard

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
  // The keys go to whichever window is in the foreground, so the test waits until that is the main
  // window.
  ASSERT_TRUE(ui::WaitUntil([&] { return GetForegroundWindow() == main; }));
  EXPECT_EQ(program.process().Focus(), program.UpdateButton());

  ui::PressKey(GetParam());
  ASSERT_TRUE(program.WaitDone());
  EXPECT_EQ(game.Get(L"Kysymys\\a.txt"), "A");

  // The update button that had the focus is now hidden. The same key pressed again, for instance
  // by an impatient user, must not end the program.
  ui::PressKey(GetParam());
  // Nothing is expected to happen, so there is no state to wait for; the pause gives a wrong exit
  // time to show before Running() is asked.
  Sleep(300);
  EXPECT_TRUE(program.process().Running()) << "the key does not reach Valmis without focus";
  ui::PressKey(VK_TAB);
  // The focus moves in the other process, so the last key is held back until the done button has
  // it.
  ASSERT_TRUE(ui::WaitUntil([&] { return program.process().Focus() == program.DoneButton(); }));
  ui::PressKey(GetParam());
  EXPECT_EQ(program.process().WaitExit(), 1);
}

INSTANTIATE_TEST_SUITE_P(EnterAndSpace, KeyboardStart, testing::Values(VK_RETURN, VK_SPACE),
                         [](const testing::TestParamInfo<WORD>& p) {
                           return std::string(p.param == VK_RETURN ? "Enter" : "Space");
                         });

// ---------------------------------------------------------------------------
// Ways of ending

struct Ending {
  const char* name;
  // Only asks the program to end. The caller waits for the exit and checks the status.
  void (*act)(Program& program);
};

// A real click on the close box: found by asking the window what lies under
// points along its title bar.
void ClickCloseBox(Program& p) {
  HWND main = p.Main();
  RECT outer = ui::Bounds(main);
  RECT client = ui::ClientBounds(main);
  // Halfway between the window's top and the client area: with 107 and 131 this gives 119.
  int y = (outer.top + client.top) / 2;
  // Goes from right to left, as the close box sits at the right end, and stops at the first hit.
  for (int x = outer.right - 1; x > outer.left; --x) {
    DWORD_PTR hit = 0;
    // The timeout keeps a program that does not answer from hanging the test; hit then stays 0 and
    // the point counts as a miss.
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
       // Alt+F4 acts on the active window, so the main window is brought to the front and awaited
       // before the keys are sent.
       SetForegroundWindow(p.Main());
       ui::WaitUntil([&] { return GetForegroundWindow() == p.Main(); });
       ui::PressKey(VK_F4, {VK_MENU});
     }},
    {"SystemMenuClose", [](Program& p) { PostMessageW(p.Main(), WM_SYSCOMMAND, SC_CLOSE, 0); }},
    {"TaskbarEntryClose", [](Program& p) { PostMessageW(p.App(), WM_SYSCOMMAND, SC_CLOSE, 0); }},
    {"EndOfSession",
     [](Program& p) {
       // Follows the order of a Windows shutdown: the top-level windows are first asked whether
       // the session may end, then told that it does. TRUE in the second message means the session
       // is really ending.
       for (HWND w : {p.App(), p.Main()}) {
         DWORD_PTR allowed = 0;
         SendMessageTimeoutW(w, WM_QUERYENDSESSION, 0, 0, SMTO_NORMAL, 2000, &allowed);
         EXPECT_TRUE(allowed) << "the program lets Windows end";
       }
       SendMessageTimeoutW(p.App(), WM_ENDSESSION, TRUE, 0, SMTO_NORMAL, 2000, nullptr);
     }},
};

// Pairs an ending with a flag: true closes from the done state after a run, false from the ready
// state. Six endings and two states give twelve tests.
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
  // Taken after the optional run, so the comparison covers just the closing: in the ready state
  // update.pak is still there, in the done state it is already deleted.
  std::string index = game.Get(L"Kysymys\\kysymys.lst");
  bool delivery = game.Has(L"update.pak");

  ending.act(program);
  // Status 0 holds in the done state too; a finished update alone does not give 1, pressing the
  // done button does.
  EXPECT_EQ(program.process().WaitExit(), 0);
  EXPECT_EQ(game.Get(L"Kysymys\\kysymys.lst"), index);
  EXPECT_EQ(game.Has(L"update.pak"), delivery);
}

INSTANTIATE_TEST_SUITE_P(
    AllWays, Closing, testing::Combine(testing::ValuesIn(kEndings), testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<Ending, bool>>& p) {
      return std::string(std::get<0>(p.param).name) + (std::get<1>(p.param) ? "_Done" : "_Ready");
    });

// ---------------------------------------------------------------------------
// Start-up

TEST(StartUp, AnotherCurrentFolderChangesNoPath) {
  GameFolder game;
  game.Put(L"update.pak", "a.txt\r\n");
  game.Put(L"a.txt", "A");
  ui::TempFolder elsewhere(L"muualla");
  // Decoys with the same file names but other content. Had the program used the current folder,
  // z.txt would show up in the index or "other" in the copied file.
  ui::WriteFileBytes(elsewhere.Path() + L"update.pak", "z.txt\r\n");
  ui::WriteFileBytes(elsewhere.Path() + L"a.txt", "other");

  Program program(game, -1, elsewhere.Path());
  ASSERT_NE(program.WaitReady(), nullptr);
  ui::Click(program.UpdateButton());
  ASSERT_TRUE(program.WaitDone());
  EXPECT_EQ(game.Get(L"Kysymys\\kysymys.lst"), "a.txt\r\n");
  EXPECT_EQ(game.Get(L"Kysymys\\a.txt"), "A");
  EXPECT_FALSE(game.Has(L"update.pak"));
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
  // Client coordinates, so the expected places are those of the normal window; maximising must not
  // move or centre the controls.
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
  // The application window carries the minimised state, while the main window exists but stays
  // hidden.
  ASSERT_TRUE(ui::WaitUntil([&] { return program.App() != nullptr && IsIconic(program.App()); }));
  HWND main = program.Main();
  ASSERT_NE(main, nullptr);
  EXPECT_FALSE(IsWindowVisible(main));

  // Sent to the application window, as a click on the taskbar entry would do; the main window must
  // then appear by itself.
  PostMessageW(program.App(), WM_SYSCOMMAND, SC_RESTORE, 0);
  ASSERT_NE(program.WaitReady(), nullptr);
  EXPECT_TRUE(IsWindowVisible(program.UpdateButton()));
}

TEST(Window, ShrinkingBelowTheControlsShowsScrollBars) {
  GameFolder game;
  game.Put(L"update.pak", "a.txt\r\n");
  Program program(game);
  HWND main = program.WaitReady();
  ASSERT_NE(main, nullptr);
  HWND update = program.UpdateButton();

  // 160 by 110 is smaller than the controls need in both directions. The flags leave position,
  // stacking order and activation alone.
  SetWindowPos(main, nullptr, 0, 0, 160, 110, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_TRUE(ui::WaitUntil([&] {
    // Compared with the full mask, because a mere non-zero test would already pass with one of the
    // two bars.
    return (ui::Style(main) & (WS_HSCROLL | WS_VSCROLL)) == (WS_HSCROLL | WS_VSCROLL);
  }));
  // Scrolled to the end, the button's far corner comes into view.
  SendMessageW(main, WM_VSCROLL, SB_BOTTOM, 0);
  SendMessageW(main, WM_HSCROLL, SB_BOTTOM, 0);
  RECT client = ui::ClientBounds(main), button = ui::Bounds(update);
  EXPECT_LE(button.bottom, client.bottom);
  EXPECT_LE(button.right, client.right);

  // Back to the original 298 by 187, where no bars are needed. The scroll offset must be gone too,
  // or the button would not return to (24, 120).
  SetWindowPos(main, nullptr, 0, 0, 298, 187, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_TRUE(ui::WaitUntil([&] { return !(ui::Style(main) & (WS_HSCROLL | WS_VSCROLL)); }));
  POINT p = ClientPlace(main, update);
  EXPECT_EQ(p.x, 24) << "back at its place once the bars are gone";
  EXPECT_EQ(p.y, 120);
}


// ---------------------------------------------------------------------------
// Screen density

// Sets the screen's pixels per inch for programs started from now on, and
// puts the old value back at the end.
class ScreenDensity {
 public:
  explicit ScreenDensity(DWORD dpi) {
    RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0,
                    KEY_READ | KEY_WRITE, nullptr, &key_, nullptr);
    DWORD size = sizeof old_;
    // Remembers whether the value existed at all, so the destructor can tell putting a number back
    // from deleting a value that was not there before.
    had_old_ = RegQueryValueExW(key_, L"LogPixels", nullptr, nullptr,
                                reinterpret_cast<BYTE*>(&old_), &size) == ERROR_SUCCESS;
    Set(dpi);
  }
  // Must run even when a test stops early, as the setting would otherwise stay for programs
  // started later; a failed ASSERT returns from the test and so still destroys the object.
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

// The height is -11 * dpi / 96: 120 gives -13.75, rounded to -14, and 144 gives -16.5, rounded to
// -17.
struct DensityCase {
  DWORD dpi;
  int font_height;  // the stored -11, scaled and rounded
};

class Density : public testing::TestWithParam<DensityCase> {};

TEST_P(Density, ControlsGrowWithTheFontAndTheClientAreaHoldsThemAll) {
  GameFolder game;
  game.Put(L"update.pak", "a.txt\r\n");
  // The unscaled client size, measured with a first program that has to end before the density is
  // changed.
  SIZE client_at_96{};
  {
    Program program(game);
    RECT c = ui::ClientBounds(program.WaitReady());
    client_at_96 = {c.right - c.left, c.bottom - c.top};
    PostMessageW(program.Main(), WM_CLOSE, 0, 0);
    ASSERT_EQ(program.process().WaitExit(), 0);
  }

  // Set before the second program starts, as it applies to programs started afterwards. Declared
  // before that Program, so it is destroyed after it.
  ScreenDensity density(GetParam().dpi);
  Program program(game);
  HWND main = program.WaitReady();
  ASSERT_NE(main, nullptr);
  const int font_height = GetParam().font_height;
  // TextLineSize() adds four pixels of margin, which are taken off again. The controls scale by
  // this height against 13, its value at the stored font, and not by the dpi ratio.
  const int zero = TextLineSize(L"0", font_height).cy - 4;  // height of "0" in that font
  ASSERT_NE(zero, 13) << "this density shows no scaling of the controls";
  // MulDiv rounds to the nearest pixel. With a height of 16, the edge 24 becomes 384 / 13 = 29.5,
  // so 30.
  auto scaled = [&](int edge) { return MulDiv(edge, zero, 13); };

  RECT outer = ui::Bounds(main);
  // The window's place on the screen is not scaled; its contents are.
  EXPECT_EQ(outer.left, 192);
  EXPECT_EQ(outer.top, 107);

  HWND update = program.UpdateButton();
  POINT p = ClientPlace(main, update);
  RECT r = ui::Bounds(update);
  EXPECT_EQ(p.x, scaled(24));
  EXPECT_EQ(p.y, scaled(120));
  // Both edges are scaled and then subtracted, which can differ from scaling the width. With a
  // height of 16 the edges are 326 and 30, so the width is 296, while 241 scaled directly gives
  // 297.
  EXPECT_EQ(r.right - r.left, scaled(24 + 241) - scaled(24));
  EXPECT_EQ(r.bottom - r.top, scaled(120 + 25) - scaled(120));
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    HWND line = program.Control(L"Static", kTexts[i]);
    ASSERT_NE(line, nullptr);
    p = ClientPlace(main, line);
    r = ui::Bounds(line);
    EXPECT_EQ(p.x, scaled(8));
    // The lines stand 24 pixels apart before scaling: 16, 40, 64 and 88.
    EXPECT_EQ(p.y, scaled(16 + 24 * i));
    SIZE text = TextLineSize(kTexts[i], font_height);
    EXPECT_EQ(r.right - r.left, text.cx) << "the line is drawn in the scaled font";
    EXPECT_EQ(r.bottom - r.top, text.cy) << "the line is drawn in the scaled font";
  }

  // The client area grows at least by the same ratio, so nothing is cut off.
  RECT client = ui::ClientBounds(main);
  // The width has a lower bound only, while the height must match closely; one pixel is allowed
  // for rounding.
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

INSTANTIATE_TEST_SUITE_P(Screens, Density, testing::Values(DensityCase{120, -14}, DensityCase{144, -17}),
                         [](const testing::TestParamInfo<DensityCase>& p) {
                           return "Dpi" + std::to_string(p.param.dpi);
                         });


// ---------------------------------------------------------------------------
// While the run works

// True when the program's thread does not answer within a short time: it is
// inside a handler.
bool Busy(HWND window) {
  DWORD_PTR result = 0;
  // WM_NULL does nothing but needs the window's thread to answer, and 0 means no answer within 100
  // ms. The window must still exist, as a failed call gives 0 too.
  return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 100, &result) == 0;
}

TEST(Window, InputMadeWhileTheRunWorksIsDropped) {
  GameFolder game;
  game.Put(L"update.pak", "big.txt\r\n");
  // Large enough that the run takes a noticeable time.
  std::string big;
  // 4,194,304 lines of 14 bytes, about 58.7 million bytes.
  for (int i = 0; i < 4 * 1024 * 1024; ++i) big += "question line\n";
  game.Put(L"big.txt", big);
  Program program(game);
  HWND main = program.WaitReady();
  ASSERT_NE(main, nullptr);
  HWND update = program.UpdateButton();

  // Returns without waiting for the run, so the test can watch the program while it works.
  ui::Click(update);
  ASSERT_TRUE(ui::WaitUntil([&] { return Busy(main); }, 3000)) << "the run ended too soon";
  // A second click at the same place: Valmis will stand there.
  ui::Click(update);
  // Asked after the click: if the program is still busy now, the click was made during the run. If
  // not, it may have come after the end and proves nothing, so the test is skipped.
  bool queued_while_busy = Busy(main);
  ASSERT_TRUE(program.WaitDone());
  if (!queued_while_busy) GTEST_SKIP() << "the run ended before the second click was made";
  // Time for a wrongly kept click to press the done button and end the program.
  Sleep(500);
  EXPECT_TRUE(program.process().Running()) << "the click made during the run pressed Valmis";
  // Each LF becomes CRLF, which adds one byte per line.
  EXPECT_EQ(game.Get(L"Kysymys\\big.txt").size(), big.size() + 4 * 1024 * 1024);
}

TEST(Window, MinimisingHidesTheWindowBehindTheTaskbarEntryAndRestoringBringsItBack) {
  GameFolder game;
  game.Put(L"update.pak", "a.txt\r\n");
  game.Put(L"a.txt", "A");
  Program program(game);
  HWND main = program.WaitReady();
  ASSERT_NE(main, nullptr);
  // Runs the update first, so that the state to be kept differs from the one at start-up.
  ui::Click(program.UpdateButton());
  ASSERT_TRUE(program.WaitDone());

  PostMessageW(main, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  // Minimising the main window must minimise the application window and hide the main one; both
  // are awaited, as the message is only posted.
  ASSERT_TRUE(ui::WaitUntil([&] { return IsIconic(program.App()) && !IsWindowVisible(main); }));
  PostMessageW(program.App(), WM_SYSCOMMAND, SC_RESTORE, 0);
  ASSERT_TRUE(ui::WaitUntil([&] { return IsWindowVisible(main) && !IsIconic(program.App()); }));
  EXPECT_TRUE(program.InDoneState()) << "back in the state it had";
  RECT outer = ui::Bounds(main);
  EXPECT_EQ(outer.left, 192);
  EXPECT_EQ(outer.top, 107);
}

}  // namespace
