// Program folder, the update list and the entry check.
#include <gtest/gtest.h>

#include "failure_matchers.h"
#include "question_store/update.h"
#include "test_support.h"

using namespace testing_support;

namespace {

TEST(ProgramFolder, CutAfterTheLastSeparator) {
  struct Case {
    const char* exe;
    const char* separators;
    const char* folder;
  } cases[] = {
      {"C:\\Games\\Quiz\\update.exe", "\\:", "C:\\Games\\Quiz\\"},
      {"C:\\update.exe", "\\:", "C:\\"},
      {"C:update.exe", "\\:", "C:"},
      {"update.exe", "\\:", ""},
      {"", "\\:", ""},
      {"\\\\server\\share\\update.exe", "\\:", "\\\\server\\share\\"},
      {"C:\\a/b\\c/update.exe", "\\:", "C:\\a/b\\"},  // "/" does not cut on Windows
      {"/opt/game/update", "/", "/opt/game/"},
      {"/update", "/", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(qs::FolderOf(c.exe, c.separators), c.folder) << c.exe;
}

TEST(ProgramFolder, FromTheExecutableOfThisProcess) {
  const std::string exe = qs::DefaultFileSystem().ExecutablePath();
  const std::string folder = qs::ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(exe.compare(0, folder.size(), folder), 0);
  EXPECT_EQ(folder.back(), kSep);
  EXPECT_TRUE(Exists(exe));
}

TEST(UpdateList, ReadFromBesideTheProgram) {
  ScratchFolder dir;
  ProgramInFolder program(dir.path());
  qs::LineList list;
  EXPECT_TRUE(Fails<qs::EFOpenError>([&] { qs::ReadUpdateList(list, program); },
                                     "Cannot open file " + dir.path() + "update.pak"));
  EXPECT_EQ(list.Count(), 0);
  WriteRaw(dir.path() + "update.pak", " a.txt\r\nsub\\b.txt\nA.TXT \r");
  qs::ReadUpdateList(list, program);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Get(0), " a.txt");
  EXPECT_EQ(list.Get(1), "sub\\b.txt");
  EXPECT_EQ(list.Get(2), "A.TXT ");
}

TEST(EntryCheck, RefusesWhatCouldLeaveTheFolderOrNameADevice) {
  struct Case {
    std::string entry;
    bool safe;
  } cases[] = {
      // Plain names pass, the empty one too.
      {"a.txt", true}, {"", true}, {" a.txt ", true}, {"sub\\b.txt", true}, {"sub/b.txt", true},
      {".", true}, {".\\a.txt", true}, {"..a", true}, {"a..", true}, {"a..b.txt", true},
      {"...txt", true}, {"\\a.txt", true}, {"p\xE4iv\xE4.txt", true},
      // Names that merely start like a device are files.
      {"CONSOLE.txt", true}, {"COM0", true}, {"COM10", true}, {"LPT", true}, {"NULL", true},
      {"AUXILIARY.txt", true}, {"xCON", true}, {"CONIN", true}, {"COM\xB4", true},
      // Parent references, anywhere.
      {"..", false}, {"..\\x.txt", false}, {"../x.txt", false}, {"a\\..\\..\\x.txt", false},
      {"a\\..", false}, {"a/../b", false}, {"...", false}, {".. ", false}, {"a\\. .\\b", false},
      // Drives and streams.
      {"C:x.txt", false}, {"C:\\x.txt", false}, {"a.txt:stream", false}, {":", false},
      // Devices, any case, any extension, trailing dots or blanks, any component.
      {"CON", false}, {"con", false}, {"Con.txt", false}, {"PRN", false}, {"AUX.lst", false},
      {"NUL", false}, {"nul.", false}, {"NUL ", false}, {"NUL .txt", false}, {"CON..", false},
      {"CONIN$", false}, {"conout$.txt", false}, {"COM1", false}, {"com9.txt", false},
      {"LPT1", false}, {"lpt9", false}, {"COM\xB9", false}, {"com\xB2.txt", false},
      {"LPT\xB3", false}, {"sub\\CON\\a.txt", false}, {"sub/aux", false}, {"CON\\a.txt", false},
  };
  for (const auto& c : cases) EXPECT_EQ(qs::IsSafeEntry(c.entry), c.safe) << Hex(c.entry);
}

TEST(EntryCheck, FailsOnTheFirstRefusedEntryNamingIt) {
  qs::LineList list;
  list.SetBytes("a.txt\r\nb\\..\\..\\c.txt\r\nCON\r\n");
  EXPECT_TRUE(Fails<qs::EUnsafeEntry>([&] { qs::CheckEntries(list); },
                                      qs::UnsafeEntryMessage("b\\..\\..\\c.txt")));
  EXPECT_NE(qs::UnsafeEntryMessage("b\\..\\c.txt").find("b\\..\\c.txt"), std::string::npos);
  list.SetBytes("a.txt\r\n\r\nsub\\b.txt\r\n");
  EXPECT_NO_THROW(qs::CheckEntries(list));
  list.Clear();
  EXPECT_NO_THROW(qs::CheckEntries(list));
}

}  // namespace
