// Links in the game folder that lead out of it, as a player who can write
// the folder makes them (Unix links stand in for junctions under Wine; the
// test command makes them, UPDATE_LINKS): no run reads, writes or deletes
// anything through them, each is refused before anything is written, and
// /CHECK says so first.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "unattended_run.h"

namespace gui {
namespace {

struct LeavingLinkCase {
  const char* name;
  const wchar_t* folder;                         // the game folder under UPDATE_LINKS
  std::map<std::wstring, std::string> delivery;  // files the test puts in the game folder
  const char* list;                              // update.pak
  const wchar_t* message;                        // the refusal; "@" is the game folder
};

void PrintTo(const LeavingLinkCase& c, std::ostream* os) { *os << c.name; }

const LeavingLinkCase kLeavingLinkCases[] = {
    // Kysymys\sub is a link to "outside": the copy would be written there.
    {"WriteThroughALinkedSubfolder",
     L"subout",
     {{L"sub\\evil.dll", "MZ planted"}},
     "sub\\evil.dll\r\n",
     L"Refused file name in update.pak (reached through a link or junction): sub\\evil.dll"},
    // Kysymys itself is a link to "outside-store".
    {"LinkedQuestionFolder",
     L"storeout",
     {{L"a.txt", "A"}},
     "a.txt\r\n",
     L"Refused question folder (it is a link or junction to another place): @Kysymys"},
    // pkg is a link to "outside": its file would be copied and then deleted
    // there.
    {"DeleteThroughALinkedSourceFolder",
     L"pkgout",
     {},
     "pkg\\victim.txt\r\n",
     L"Refused file name in update.pak (reached through a link or junction): pkg\\victim.txt"},
    // secret.txt is a link to a file in "outside": its bytes would reach
    // the store, which every user can read.
    {"ReadThroughALinkedSource",
     L"fileout",
     {},
     "secret.txt\r\n",
     L"Refused file name in update.pak (reached through a link or junction): secret.txt"},
};

// Every file of a folder and below, with its bytes; the program left out.
void Snapshot(const std::wstring& folder, const std::wstring& prefix,
              std::map<std::wstring, std::string>* files) {
  WIN32_FIND_DATAW found;
  const HANDLE find = FindFirstFileW((folder + L"*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L".." || name == L"update.exe") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      (*files)[prefix + name + L"\\"] = "";
      Snapshot(folder + name + L"\\", prefix + name + L"\\", files);
    } else {
      (*files)[prefix + name] = ui::ReadFileBytes(folder + name).value_or("?");
    }
  } while (FindNextFileW(find, &found));
  FindClose(find);
}

std::map<std::wstring, std::string> Outside(const std::wstring& links) {
  std::map<std::wstring, std::string> files;
  Snapshot(links + L"outside\\", L"outside\\", &files);
  Snapshot(links + L"outside-store\\", L"outside-store\\", &files);
  return files;
}

class LeavingLink : public testing::TestWithParam<LeavingLinkCase> {};

TEST_P(LeavingLink, IsRefusedBeforeAnythingIsWritten) {
  const LeavingLinkCase& c = GetParam();
  const std::wstring links = UnixLinks();
  if (links.empty()) GTEST_SKIP() << "no links given in UPDATE_LINKS";
  const std::wstring folder = links + c.folder + L"\\";
  const std::wstring exe = ProgramCopiedInto(folder);
  ASSERT_FALSE(exe.empty());
  ui::WriteFileBytes(folder + L"update.pak", c.list);
  for (const auto& [name, bytes] : c.delivery) ui::WriteFileBytes(folder + name, bytes);
  const std::map<std::wstring, std::string> outside = Outside(links);
  std::map<std::wstring, std::string> game;
  Snapshot(folder, L"", &game);
  std::wstring message = c.message;
  const size_t at = message.find(L'@');
  if (at != std::wstring::npos) message.replace(at, 1, folder);

  // The check says it first, and the run then meets it.
  for (const wchar_t* switches : {L"/CHECK", L"/S"}) {
    SCOPED_TRACE(switches);
    Ended ended = RunProgram(exe, switches, folder);
    EXPECT_EQ(ended.status, 3);
    const std::wstring said = FromAnsi(ended.standard_error);
    EXPECT_EQ(said.substr(0, said.find_first_of(L"\r\n")), message + L".")
        << std::string(said.begin(), said.end());
    EXPECT_EQ(Outside(links), outside);
    std::map<std::wstring, std::string> now;
    Snapshot(folder, L"", &now);
    EXPECT_EQ(now, game);
  }
  DeleteFileW(exe.c_str());
}

INSTANTIATE_TEST_SUITE_P(Names, LeavingLink, testing::ValuesIn(kLeavingLinkCases),
                         [](const testing::TestParamInfo<LeavingLinkCase>& p) {
                           return std::string(p.param.name);
                         });

// The game folder held open by another program that shares nothing with
// anyone, so that the run cannot hold it: its Kysymys, a link to a store
// elsewhere, is still refused, and nothing outside changes.
TEST(LeavingLink, IsRefusedWhenTheGameFolderCannotBeHeld) {
  const std::wstring links = UnixLinks();
  if (links.empty()) GTEST_SKIP() << "no links given in UPDATE_LINKS";
  const std::wstring folder = links + L"storeout\\";
  const std::wstring exe = ProgramCopiedInto(folder);
  ASSERT_FALSE(exe.empty());
  ui::WriteFileBytes(folder + L"update.pak", "a.txt\r\n");
  ui::WriteFileBytes(folder + L"a.txt", "A");
  const std::map<std::wstring, std::string> outside = Outside(links);
  const HANDLE holder = CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY, /*dwShareMode=*/0, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  for (const wchar_t* switches : {L"/CHECK", L"/S"}) {
    SCOPED_TRACE(switches);
    const Ended ended = RunProgram(exe, switches, folder);
    EXPECT_EQ(ended.status, 3);
    const std::wstring said = FromAnsi(ended.standard_error);
    EXPECT_EQ(said.substr(0, said.find_first_of(L"\r\n")),
              L"Refused question folder (it is a link or junction to another place): " + folder +
                  L"Kysymys.");
    EXPECT_EQ(Outside(links), outside);
  }
  CloseHandle(holder);
  DeleteFileW((folder + L"update.pak").c_str());
  DeleteFileW((folder + L"a.txt").c_str());
  DeleteFileW(exe.c_str());
}

// A source that is a second name (a hard link) of a file outside the game
// folder: refused before anything, and no byte of it reaches the store.
TEST(SecondName, ASourceThatIsAHardLinkIsRefused) {
  ui::TempFolder outside(L"muualla");
  const std::wstring secret = outside.Path() + L"secret.txt";
  ui::WriteFileBytes(secret, "a secret\r\n");
  GameFolder game;
  game.Put(L"update.pak", "a.txt\r\nhard.txt\r\n");
  game.Put(L"a.txt", "A");
  ASSERT_TRUE(CreateHardLinkW((game.Path() + L"hard.txt").c_str(), secret.c_str(), nullptr));
  std::map<std::wstring, std::string> before;
  Snapshot(game.Path(), L"", &before);
  for (const wchar_t* switches : {L"/CHECK", L"/S"}) {
    SCOPED_TRACE(switches);
    const Ended ended = RunProgram(game, switches, game.Path());
    EXPECT_EQ(ended.status, 3);
    const std::wstring said = FromAnsi(ended.standard_error);
    EXPECT_EQ(said.substr(0, said.find_first_of(L"\r\n")),
              L"Refused file name in update.pak (a file with another name, a hard link): "
              L"hard.txt.");
    std::map<std::wstring, std::string> now;
    Snapshot(game.Path(), L"", &now);
    EXPECT_EQ(now, before);
    EXPECT_EQ(ui::ReadFileBytes(secret).value_or("?"), "a secret\r\n");
  }
}

// A folder on the entry's way whose name ends with a blank, there on both
// sides: Windows keeps the blank of a name that a separator follows, so it
// is the folder of that name, no link.
TEST(NamesAsWindowsReadsThem, AFolderEndingWithABlankOnTheWayIsCopied) {
  GameFolder game;
  const std::wstring source_folder = L"\\\\?\\" + game.Path() + L"sub ";
  const std::wstring copy_folder = L"\\\\?\\" + game.Path() + L"Kysymys\\sub ";
  ASSERT_TRUE(CreateDirectoryW(source_folder.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(copy_folder.c_str(), nullptr));
  ui::WriteFileBytes(source_folder + L"\\x.txt", "X");
  game.Put(L"update.pak", "sub \\x.txt\r\n");
  const Ended ended = RunProgram(game, L"/S", game.Path());
  EXPECT_EQ(ended.status, 0) << ended.standard_error;
  EXPECT_EQ(ui::ReadFileBytes(copy_folder + L"\\x.txt").value_or("(none)"), "X");
  EXPECT_EQ(game.Get(L"Kysymys\\kysymys.lst").value_or("(none)"), "sub \\x.txt\r\n");
  EXPECT_FALSE(ui::FileExists(source_folder + L"\\x.txt"));
  // Removed in the long form, which keeps the blank.
  DeleteFileW((source_folder + L"\\x.txt").c_str());
  DeleteFileW((copy_folder + L"\\x.txt").c_str());
  RemoveDirectoryW(copy_folder.c_str());
  RemoveDirectoryW(source_folder.c_str());
}

}  // namespace
}  // namespace gui
