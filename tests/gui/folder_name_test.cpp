// A game folder named with letters outside the system's code page: the
// program updates that folder, never one whose name a best-fit mapping of it
// would give, and its boxes, standard error and log name it as it is.
#include <gtest/gtest.h>

#include <string>

#include "program_fixture.h"
#include "ui_driver.h"

namespace gui {
namespace {

struct FolderName {
  const char* name;
  std::wstring folder;  // the game folder's name starts so
  std::wstring in_log;  // how the log and standard error write it (code page 1252)
};

void PrintTo(const FolderName& c, std::ostream* os) { *os << c.name; }

const FolderName kFolderNames[] = {
    {"PolishLetters", L"Pelit \u0141\u00F3d\u017A", L"Pelit <U+0141>\u00F3d<U+017A>"},
    {"Emoji", L"Pelit \U0001F3AE", L"Pelit <U+1F3AE>"},
};

// A delivery of one new name beside an index of one old name.
void LayDelivery(const GameFolder& game) {
  game.Put(L"Kysymys\\kysymys.lst", "old.txt\r\n");
  game.Put(L"update.pak", "a.txt\r\n");
  game.Put(L"a.txt", "A\n");
}

void ExpectUpdated(const GameFolder& game) {
  EXPECT_EQ(game.Get(L"Kysymys\\kysymys.lst"), "old.txt\r\na.txt\r\n");
  EXPECT_EQ(game.Get(L"Kysymys\\a.txt"), "A\r\n");
  EXPECT_FALSE(game.Has(L"update.pak"));
  EXPECT_FALSE(game.Has(L"a.txt"));
}

// The same text in the system's code page as 8-bit calls see it (with best
// fit): the name a program that asks for its own file name in 8 bits gets.
std::wstring BestFit(const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n,
                      nullptr, nullptr);
  const int m = MultiByteToWideChar(CP_ACP, 0, bytes.data(), n, nullptr, 0);
  std::wstring back(static_cast<size_t>(m), L'\0');
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), n, back.data(), m);
  return back;
}

// Runs update.exe with `arguments` in its folder, standard error into a file;
// gives the exit status and what it wrote there.
std::pair<long, std::string> RunUnattended(const GameFolder& game, const std::wstring& arguments) {
  ui::TempFolder scratch(L"stderr");
  const std::wstring err_path = scratch.Path() + L"err.txt";
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE err = CreateFileW(err_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdError = err;
  PROCESS_INFORMATION info{};
  std::wstring command = L"\"" + game.Exe() + L"\" " + arguments;
  const BOOL started = CreateProcessW(game.Exe().c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, game.Path().c_str(), &startup, &info);
  CloseHandle(err);
  if (!started) return {-1, ""};
  long status = -1;
  if (WaitForSingleObject(info.hProcess, 60000) == WAIT_OBJECT_0) {
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    status = static_cast<long>(code);
  } else {
    TerminateProcess(info.hProcess, 99);
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return {status, ui::ReadFileBytes(err_path).value_or("")};
}

// What the log writes for `path`: the system's code page is 1252 here, so
// only letters outside it change.
std::string InLog(const GameFolder& game, const FolderName& c) {
  std::wstring path = game.Path();
  path.replace(path.find(c.folder), c.folder.size(), c.in_log);
  const int n = WideCharToMultiByte(1252, 0, path.data(), static_cast<int>(path.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string bytes(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(1252, 0, path.data(), static_cast<int>(path.size()), bytes.data(), n, nullptr,
                      nullptr);
  return bytes;
}

class UnicodeFolder : public testing::TestWithParam<FolderName> {
 protected:
  void SetUp() override {
    if (GetACP() != 1252) GTEST_SKIP() << "the expected log bytes are those of code page 1252";
  }
};

TEST_P(UnicodeFolder, TheButtonUpdatesThisFolderAndNoLookalike) {
  const FolderName& c = GetParam();
  ui::TempFolder parent(L"names");
  GameFolder game(parent.Path(), c.folder);
  LayDelivery(game);
  // The folder a best-fit reading of the program's own name would give,
  // with a delivery of its own.
  std::wstring lookalike = BestFit(game.Path());
  const bool has_lookalike = lookalike != game.Path() &&
                             lookalike.find(L'?') == std::wstring::npos &&
                             CreateDirectoryW(lookalike.c_str(), nullptr);
  if (has_lookalike) {
    CreateDirectoryW((lookalike + L"Kysymys").c_str(), nullptr);
    ui::WriteFileBytes(lookalike + L"Kysymys\\kysymys.lst", "other.txt\r\n");
    ui::WriteFileBytes(lookalike + L"update.pak", "b.txt\r\n");
    ui::WriteFileBytes(lookalike + L"b.txt", "B\r\n");
  }

  Program program(game);
  ASSERT_NE(program.WaitReady(), nullptr) << "a box instead of the window";
  ui::Click(program.UpdateButton());
  ASSERT_TRUE(program.WaitDone());
  EXPECT_EQ(program.process().MessageBoxNow(), nullptr);
  ExpectUpdated(game);
  ui::Click(program.DoneButton());
  EXPECT_EQ(program.process().WaitExit(), 1);

  if (has_lookalike) {
    EXPECT_EQ(ui::ReadFileBytes(lookalike + L"Kysymys\\kysymys.lst"), "other.txt\r\n");
    EXPECT_EQ(ui::ReadFileBytes(lookalike + L"update.pak"), "b.txt\r\n");
    EXPECT_EQ(ui::ReadFileBytes(lookalike + L"b.txt"), "B\r\n");
    EXPECT_FALSE(ui::FileExists(lookalike + L"Kysymys\\b.txt"));
  }
}

TEST_P(UnicodeFolder, TheFailureBoxShowsTheFolderAsItIs) {
  GameFolder game(L"", GetParam().folder);
  Program program(game);
  const ui::MessageBoxInfo info = program.TakeFailureBox();
  EXPECT_EQ(info.text, L"Cannot open file " + game.Path() + L"update.pak.");
  EXPECT_EQ(info.caption, kTitle);
}

// Under /S the log's folder field and standard error write a letter the code
// page lacks as "<U+XXXX>", never as a look-alike.
TEST_P(UnicodeFolder, UnattendedRunCompletesAndNamesTheFolderWithoutLookalikes) {
  const FolderName& c = GetParam();
  GameFolder game(L"", c.folder);
  LayDelivery(game);
  ui::TempFolder logs(L"logs");
  const std::wstring log = logs.Path() + L"update.log";
  const auto [status, standard_error] = RunUnattended(game, L"/S \"/LOG=" + log + L"\"");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(standard_error, "");
  ExpectUpdated(game);
  const std::string line = ui::ReadFileBytes(log).value_or("");
  const size_t first_tab = line.find('\t');
  ASSERT_NE(first_tab, std::string::npos) << line;
  EXPECT_EQ(line.substr(first_tab), "\t" + InLog(game, c) + "\t0 done\t\r\n");

  // Again, with the delivery gone: the failure names the folder the same way.
  const auto [again, message] = RunUnattended(game, L"/S");
  EXPECT_EQ(again, 2);
  EXPECT_EQ(message, "Cannot open file " + InLog(game, c) + "update.pak.\r\n");
}

INSTANTIATE_TEST_SUITE_P(Names, UnicodeFolder, testing::ValuesIn(kFolderNames),
                         [](const testing::TestParamInfo<FolderName>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
}  // namespace gui
