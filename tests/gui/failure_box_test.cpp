// Failures and the failure box: what the box says and how it stands, and the
// window ready again after it, with nothing deleted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_fixture.h"
#include "ui_driver.h"

namespace gui {
namespace {

// The fixture puts no update.pak in the folder, so one process fails twice: first at start, before
// any click, and then when the button runs the update on an empty list.
TEST(FailedRun, MissingUpdateListIsReportedBeforeTheWindowAndTheEmptyListFailsTheRun) {
  GameFolder game;
  Program program(game);

  HWND box = program.process().WaitForMessageBox();
  ASSERT_NE(box, nullptr);
  HWND main = program.Main();
  EXPECT_TRUE(main == nullptr || !IsWindowVisible(main)) << "the box comes before the window";
  ui::MessageBoxInfo info = ui::ReadMessageBox(box);
  EXPECT_EQ(info.caption, kTitle);
  EXPECT_EQ(info.text, L"Cannot open file " + game.Path() + L"update.pak.");
  // The owner is the application window, not the main one, which is not visible at this point.
  EXPECT_EQ(info.owner, program.App());
  EXPECT_EQ(ui::Text(info.owner), kTitle);
  EXPECT_EQ(info.buttons, std::vector<std::wstring>{L"OK"});
  EXPECT_TRUE(info.icon == IDI_ERROR) << "the error icon";
  // The box is active, so Enter closes it.
  ASSERT_TRUE(ui::WaitUntil([&] { return GetForegroundWindow() == box; }));
  ui::PressKey(VK_RETURN);
  // The first box must be gone before the button is pressed, or the later wait for a box could
  // find this one again.
  ASSERT_TRUE(ui::WaitUntil([&] { return !IsWindow(box); }));

  // The window then opens ready; the run fails on entry 0, with no full stop
  // after the ")".
  main = program.WaitReady();
  ASSERT_NE(main, nullptr);
  ui::Click(program.UpdateButton());
  // The box is first only waited for, because the disabled state of the window can be checked only
  // while the box is still open; TakeFailureBox comes after that.
  box = program.process().WaitForMessageBox();
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(IsWindowEnabled(main)) << "the window takes no input while the box is open";
  info = program.TakeFailureBox();
  EXPECT_EQ(info.text, L"List index out of bounds (0)");
  EXPECT_EQ(info.caption, kTitle);

  ASSERT_NE(program.WaitReady(), nullptr);
  EXPECT_TRUE(IsWindowVisible(program.UpdateButton()));
  EXPECT_FALSE(IsWindowVisible(program.DoneButton()));
  EXPECT_TRUE(ui::WaitUntil([&] { return GetForegroundWindow() == main; }))
      << "the window is active again after the box";
  // Get gives an optional, so comparing with "" also proves that the file exists: a missing index
  // would give no value and fail here.
  EXPECT_EQ(game.Get(L"Kysymys\\kysymys.lst"), "")
      << "an empty index was made, then the run failed";
}

// The middle entry has no source file, so the run stops between a.txt, already copied, and c.txt,
// not yet reached.
TEST(FailedRun, FailedTransferLeavesTheWindowReadyAndASecondPressCompletes) {
  GameFolder game;
  game.Put(L"update.pak", "a.txt\r\nb.txt\r\nc.txt\r\n");
  game.Put(L"a.txt", "A");
  game.Put(L"c.txt", "C");
  Program program(game);
  ASSERT_NE(program.WaitReady(), nullptr);

  ui::Click(program.UpdateButton());
  ui::MessageBoxInfo info = program.TakeFailureBox();
  EXPECT_EQ(info.text, L"Cannot open file " + game.Path() + L"b.txt.");
  ASSERT_NE(program.WaitReady(), nullptr);
  EXPECT_FALSE(program.InDoneState());
  // The index already names all three entries although only a.txt was copied, so it is written
  // before the files are transferred.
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
  // Still three lines: the second run meets names that the first one put in the index and does not
  // add them again.
  EXPECT_EQ(game.Get(L"Kysymys\\kysymys.lst"), "a.txt\r\nb.txt\r\nc.txt\r\n");
  EXPECT_EQ(game.Get(L"Kysymys\\b.txt"), "B");
  EXPECT_EQ(game.Get(L"Kysymys\\c.txt"), "C");
  EXPECT_FALSE(game.Has(L"update.pak"));
}

// What the box says for the failures a user meets, with the full-stop rule
// applied to the real messages; the window stays ready after each.
struct FailureCase {
  // Becomes the last part of the test's name, so it must be unique among the rows and hold only
  // letters, digits or underscores.
  const char* name;
  const char* update_list;
  bool question_folder;
  // The expected text, given the game folder (ending with "\").
  std::wstring (*text)(const std::wstring& folder);
};

// The first two rows name sources that do not exist and differ in the last character: "-" (0x2D)
// lies just below "." (0x2E) and gets no stop, "1" (0x31) lies above it and gets one.
const FailureCase kFailureCases[] = {
    {"SourceEndingWithHyphenGetsNoStop", "x-\r\n", true,
     [](const std::wstring& f) { return L"Cannot open file " + f + L"x-"; }},
    {"SourceEndingWithDigitGetsTheStop", "x1\r\n", true,
     [](const std::wstring& f) { return L"Cannot open file " + f + L"x1."; }},
    {"MissingQuestionFolder", "a.txt\r\n", false,
     [](const std::wstring& f) { return L"Cannot create file " + f + L"Kysymys\\kysymys.lst."; }},
    {"EntryLeavingTheFolder", "a.txt\r\n..\\x.txt\r\n", true,
     [](const std::wstring&) -> std::wstring {
       return L"Refused file name in update.pak (outside the game folder or a device): "
              L"..\\x.txt.";
     }},
};

class FailureBox : public testing::TestWithParam<FailureCase> {};

TEST_P(FailureBox, ShowsTheMessageAndLeavesTheWindowReady) {
  GameFolder game;
  // RemoveDirectoryW removes only an empty folder, so this has to come before anything is stored
  // in Kysymys.
  if (!GetParam().question_folder) RemoveDirectoryW((game.Path() + L"Kysymys").c_str());
  game.Put(L"update.pak", GetParam().update_list);
  // Present for every row, so that the rows listing a.txt fail for the missing folder or the
  // refused second entry and not for a missing source.
  game.Put(L"a.txt", "A");
  Program program(game);
  ASSERT_NE(program.WaitReady(), nullptr);

  ui::Click(program.UpdateButton());
  ui::MessageBoxInfo info = program.TakeFailureBox();
  EXPECT_EQ(info.text, GetParam().text(game.Path()));
  EXPECT_EQ(info.caption, kTitle);
  ASSERT_NE(program.WaitReady(), nullptr);
  EXPECT_FALSE(program.InDoneState());
  EXPECT_TRUE(game.Has(L"update.pak"));
}

INSTANTIATE_TEST_SUITE_P(Messages, FailureBox, testing::ValuesIn(kFailureCases),
                         [](const testing::TestParamInfo<FailureCase>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
}  // namespace gui
