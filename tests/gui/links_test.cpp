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

}  // namespace
}  // namespace gui
