// What a run reads or marks has one name, and names are read the way the
// system reads them: a source or an index that is a hard link to a file
// elsewhere is refused before anything changes, a kept copy that is one
// keeps its marks, and a folder whose name ends with a blank on an entry's
// way is an ordinary folder.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <map>
#include <string>

#include "game_folder.h"
#include "question_store/errors.h"
#include "question_store/update.h"
#include "test_support.h"

using namespace testing_support;

namespace {

#ifndef _WIN32
// A path as the native layer takes it: "\\" is a separator there too.
std::string Native(const std::wstring& path) {
  std::string native = qs::ToUtf8(path);
  for (char& ch : native)
    if (ch == '\\') ch = '/';
  return native;
}
#endif

// A second name for the file at `existing`.
bool HardLink(const std::wstring& existing, const std::wstring& second) {
#ifdef _WIN32
  return CreateHardLinkW(second.c_str(), existing.c_str(), nullptr) != 0;
#else
  return link(Native(existing).c_str(), Native(second).c_str()) == 0;
#endif
}

struct SecondNameCase {
  const char* name;
  const char* linked;  // the name in the game folder that is a hard link to a file outside
  const char* list;
  const char* message;  // "@" is the game folder
};

const SecondNameCase kSecondNameCases[] = {
    {"Source", "hard.txt", "a.txt\r\nhard.txt\r\n",
     "Refused file name in update.pak (a file with another name, a hard link): hard.txt"},
    {"Index", "Kysymys\\kysymys.lst", "a.txt\r\n",
     "Refused question index (it has another name, a hard link): @Kysymys\\kysymys.lst"},
};

class SecondName : public testing::TestWithParam<SecondNameCase> {};

TEST_P(SecondName, IsRefusedBeforeAnythingChanges) {
  const SecondNameCase& c = GetParam();
  ScratchFolder outside;
  const std::wstring secret = outside.path() + L"secret.txt";
  WriteRaw(secret, "a secret\r\n");
  GameFolder game;
  game.Put("update.pak", c.list);
  game.Put("a.txt", "A");
  ASSERT_TRUE(HardLink(secret, game.Path(c.linked)));
  const auto before = game.Snapshot();
  game.Start();

  std::string message;
  try {
    game.Run();
  } catch (const qs::Failure& e) {
    message = game.WithFolderAsAt(e.Message());
  }
  EXPECT_EQ(message, c.message);
  EXPECT_EQ(game.Snapshot(), before);
  EXPECT_EQ(ReadRaw(secret), "a secret\r\n");
}

INSTANTIATE_TEST_SUITE_P(Files, SecondName, testing::ValuesIn(kSecondNameCases),
                         [](const testing::TestParamInfo<SecondNameCase>& p) {
                           return std::string(p.param.name);
                         });

// A read-only kept copy of the index that is also a read-only file
// elsewhere: the run's sweep of older copies leaves it, read-only.
TEST(SecondName, AKeptCopyKeepsItsMarks) {
  ScratchFolder outside;
  const std::wstring kept = outside.path() + L"kept.txt";
  WriteRaw(kept, "old.txt\r\n");
  MakeReadOnly(kept, true);
  GameFolder game;
  game.Put("Kysymys\\kysymys.lst", "old.txt\r\n");
  game.Put("update.pak", "a.txt\r\n");
  game.Put("a.txt", "A");
  ASSERT_TRUE(HardLink(kept, game.Path("Kysymys\\~k0")));
  game.Start();
  game.Run();
  EXPECT_EQ(game.Get("Kysymys\\kysymys.lst"), "old.txt\r\na.txt\r\n");
  EXPECT_TRUE(IsReadOnly(kept));
  EXPECT_EQ(ReadRaw(kept), "old.txt\r\n");
  MakeReadOnly(kept, false);
  MakeReadOnly(game.Path("Kysymys\\~k0"), false);
}

// The check counts a replaced file's space as freed only where no other
// name keeps it.
TEST(SecondName, ReplacingAFileWithAnotherNameFreesNoSpace) {
  ScratchFolder outside;
  GameFolder game;
  game.Put("Kysymys\\one.txt", "12345");
  game.Put("Kysymys\\two.txt", "1234567");
  ASSERT_TRUE(HardLink(game.Path("Kysymys\\two.txt"), outside.path() + L"two.txt"));
  qs::FileSystem& fs = RealFiles();
  uint64_t size = 99;
  EXPECT_EQ(fs.ProbeWrite(game.Path("Kysymys\\one.txt"), qs::WriteMode::kReplace, &size),
            qs::IoResult::kOk);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(fs.ProbeWrite(game.Path("Kysymys\\two.txt"), qs::WriteMode::kReplace, &size),
            qs::IoResult::kOk);
  EXPECT_EQ(size, 0u);
}

#ifdef _WIN32
// The game folder named in the long form, as the system names a program
// started so.
TEST(NamesAsTheSystemReadsThem, AGameFolderInTheLongForm) {
  GameFolder game;
  game.Put("update.pak", "a.txt\r\n");
  game.Put("a.txt", "A");
  const qs::ProgramPlace program = qs::ProgramAt(L"\\\\?\\" + game.folder() + L"update.exe");
  qs::LineList list;
  qs::ReadUpdateList(program.folder, list, RealFiles());
  qs::RunUpdate(program, list, RealFiles());
  EXPECT_EQ(game.Get("Kysymys\\a.txt"), "A");
  EXPECT_EQ(game.Get("Kysymys\\kysymys.lst"), "a.txt\r\n");
}

// A drive's root as the game folder: its own final path ends with its
// separator, and it and what lies below it are in place.
TEST(NamesAsTheSystemReadsThem, ADrivesRootIsInPlace) {
  GameFolder game;
  const std::wstring root = game.folder().substr(0, 3);  // "C:\"
  qs::FileSystem& fs = RealFiles();
  const std::wstring before = fs.Confine(root);
  EXPECT_EQ(fs.PlaceOf(root), qs::Placement::kInPlace);
  EXPECT_EQ(fs.PlaceOf(game.folder()), qs::Placement::kInPlace);
  EXPECT_EQ(fs.PlaceOf(root + L"no such folder\\x.txt"), qs::Placement::kInPlace);
  fs.Confine(before);
}
#endif

}  // namespace
