// "/DIR=FOLDER": update.exe kept in a folder of its own updates the game
// folder it names, as a startup script run as the computer starts it. The
// program's own folder is only where it lies: a delivery beside it is
// neither read nor removed.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "unattended_run.h"

namespace gui {
namespace {

using Files = std::map<std::wstring, std::string>;  // relative name ("sub\\") -> bytes

void Collect(const std::wstring& folder, const std::wstring& prefix, Files* files) {
  WIN32_FIND_DATAW found;
  const HANDLE find = FindFirstFileW((folder + prefix + L"*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      (*files)[prefix + name + L"\\"] = "";
      Collect(folder, prefix + name + L"\\", files);
    } else {
      (*files)[prefix + name] = ui::ReadFileBytes(folder + prefix + name).value_or("?");
    }
  } while (FindNextFileW(find, &found));
  FindClose(find);
}

Files Snapshot(const std::wstring& folder) {
  Files files;
  Collect(folder, L"", &files);
  return files;
}

// The program in a folder of its own, with a delivery of its own beside it
// that no run of another folder may touch.
struct KeptProgram {
  KeptProgram() : folder(L"Ohjelmat update") {
    exe = ProgramCopiedInto(folder.Path());
    ui::WriteFileBytes(folder.Path() + L"update.pak", "own.txt\r\n");
    ui::WriteFileBytes(folder.Path() + L"own.txt", "OWN");
    before = Snapshot(folder.Path());
  }
  ui::TempFolder folder;
  std::wstring exe;
  Files before;
};

TEST(NamedGameFolder, TheCheckChangesNothingAndTheRunUpdatesOnlyTheNamedFolder) {
  KeptProgram program;
  ASSERT_FALSE(program.exe.empty());
  ui::TempFolder game(L"Visakone peli ä");
  CreateDirectoryW((game.Path() + L"Kysymys").c_str(), nullptr);
  ui::WriteFileBytes(game.Path() + L"Kysymys\\kysymys.lst", "old.txt\r\n");
  ui::WriteFileBytes(game.Path() + L"update.pak", "a.txt\r\nb.txt\r\n");
  ui::WriteFileBytes(game.Path() + L"a.txt", "A");
  ui::WriteFileBytes(game.Path() + L"b.txt", "B");
  const Files game_before = Snapshot(game.Path());
  ui::TempFolder logs(L"lokit");
  const std::wstring log = logs.Path() + L"visakone.log";
  // Without a final separator, as a script writes it inside quotes.
  const std::wstring named = game.Path().substr(0, game.Path().size() - 1);
  const std::wstring switches = L"\"/DIR=" + named + L"\" \"/LOG=" + log + L"\"";

  // Started from a third folder: neither is the current one.
  const Ended checked = RunProgram(program.exe, L"/CHECK " + switches, logs.Path());
  EXPECT_EQ(checked.status, 0);
  EXPECT_EQ(checked.standard_error, "") << "no failure, and no warning of the program's place";
  EXPECT_EQ(Snapshot(game.Path()), game_before);
  EXPECT_EQ(Snapshot(program.folder.Path()), program.before);

  const Ended ran = RunProgram(program.exe, L"/S " + switches, logs.Path());
  EXPECT_EQ(ran.status, 0) << ran.standard_error;
  const Files expected = {{L"Kysymys\\", ""},
                          {L"Kysymys\\kysymys.lst", "old.txt\r\na.txt\r\nb.txt\r\n"},
                          {L"Kysymys\\a.txt", "A"},
                          {L"Kysymys\\b.txt", "B"}};
  EXPECT_EQ(Snapshot(game.Path()), expected);
  EXPECT_EQ(Snapshot(program.folder.Path()), program.before);

  const std::vector<LogLine> lines = NewLines(ui::ReadFileBytes(log).value_or(""), "");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].result, "0 check: done");
  EXPECT_EQ(lines[1].result, "0 done");
  for (const LogLine& line : lines) EXPECT_EQ(FromAnsi(line.folder), game.Path());
}

TEST(NamedGameFolder, ARelativeNameIsTakenFromTheCurrentFolder) {
  KeptProgram program;
  ASSERT_FALSE(program.exe.empty());
  ui::TempFolder base(L"pelit");
  const std::wstring game = base.Path() + L"Visakone\\";
  ASSERT_TRUE(CreateDirectoryW(game.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((game + L"Kysymys").c_str(), nullptr));
  ui::WriteFileBytes(game + L"update.pak", "a.txt\r\n");
  ui::WriteFileBytes(game + L"a.txt", "A");

  const Ended ran = RunProgram(program.exe, L"/S /DIR=Visakone", base.Path());
  EXPECT_EQ(ran.status, 0) << ran.standard_error;
  EXPECT_EQ(ui::ReadFileBytes(game + L"Kysymys\\kysymys.lst").value_or("?"), "a.txt\r\n");
  EXPECT_FALSE(ui::FileExists(game + L"update.pak"));
  EXPECT_EQ(Snapshot(program.folder.Path()), program.before);
  RemoveDirectoryW((game + L"Kysymys").c_str());
  DeleteFileW((game + L"Kysymys\\kysymys.lst").c_str());
}

struct NoFolderCase {
  const char* name;
  const wchar_t* named;    // "@" is the test's folder
  const wchar_t* message;  // "@" is the test's folder
};

void PrintTo(const NoFolderCase& c, std::ostream* os) { *os << c.name; }

const NoFolderCase kNoFolderCases[] = {
    {"Missing", L"@puuttuu",
     L"Refused game folder (it does not exist or cannot be reached): @puuttuu."},
    {"AFile", L"@tiedosto.txt", L"Refused game folder (it is not a folder): @tiedosto.txt."},
    {"Empty", L"", L"Refused game folder: /DIR= names none."},
};

class NoGameFolder : public testing::TestWithParam<NoFolderCase> {};

std::wstring At(std::wstring text, const std::wstring& folder) {
  for (size_t at = text.find(L'@'); at != std::wstring::npos; at = text.find(L'@', at))
    text.replace(at, 1, folder);
  return text;
}

TEST_P(NoGameFolder, EndsWithStatusTwoAndSaysWhy) {
  KeptProgram program;
  ASSERT_FALSE(program.exe.empty());
  ui::TempFolder here(L"tassa");
  ui::WriteFileBytes(here.Path() + L"tiedosto.txt", "x");
  const std::wstring log = here.Path() + L"visakone.log";
  for (const wchar_t* run : {L"/S", L"/CHECK"}) {
    SCOPED_TRACE(run);
    const Ended ended = RunProgram(program.exe,
                                   std::wstring(run) + L" \"/DIR=" +
                                       At(GetParam().named, here.Path()) + L"\" /LOG=visakone.log",
                                   here.Path());
    EXPECT_EQ(ended.status, 2);
    EXPECT_EQ(FromAnsi(ended.standard_error), At(GetParam().message, here.Path()) + L"\r\n");
    EXPECT_EQ(Snapshot(program.folder.Path()), program.before);
  }
  const std::vector<LogLine> lines = NewLines(ui::ReadFileBytes(log).value_or(""), "");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].result, "2 update list not read");
  EXPECT_EQ(lines[1].result, "2 check: update list not read");
}

INSTANTIATE_TEST_SUITE_P(Names, NoGameFolder, testing::ValuesIn(kNoFolderCases),
                         [](const testing::TestParamInfo<NoFolderCase>& p) {
                           return std::string(p.param.name);
                         });

// A named game folder is confined as the program's own: its Kysymys, a link
// to a store elsewhere (made by the test command), is refused before
// anything is written.
TEST(NamedGameFolder, ALinkBelowItThatLeadsOutIsRefused) {
  const std::wstring links = UnixLinks();
  if (links.empty()) GTEST_SKIP() << "no links given in UPDATE_LINKS";
  KeptProgram program;
  ASSERT_FALSE(program.exe.empty());
  const std::wstring game = links + L"storeout\\";
  ui::WriteFileBytes(game + L"update.pak", "a.txt\r\n");
  ui::WriteFileBytes(game + L"a.txt", "A");
  const Files outside = Snapshot(links + L"outside-store\\");
  for (const wchar_t* run : {L"/CHECK", L"/S"}) {
    SCOPED_TRACE(run);
    // A final "\" before the closing quote would make the quote part of it.
    const Ended ended = RunProgram(
        program.exe, std::wstring(run) + L" \"/DIR=" + game.substr(0, game.size() - 1) + L"\"",
        program.folder.Path());
    EXPECT_EQ(ended.status, 3);
    const std::wstring said = FromAnsi(ended.standard_error);
    EXPECT_EQ(said.substr(0, said.find_first_of(L"\r\n")),
              L"Refused question folder (it is a link or junction to another place): " + game +
                  L"Kysymys.");
    EXPECT_EQ(Snapshot(links + L"outside-store\\"), outside);
    EXPECT_TRUE(ui::FileExists(game + L"a.txt"));
  }
  EXPECT_EQ(Snapshot(program.folder.Path()), program.before);
  DeleteFileW((game + L"update.pak").c_str());
  DeleteFileW((game + L"a.txt").c_str());
}

}  // namespace
}  // namespace gui
