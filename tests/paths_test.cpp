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

// Code page 932 (Shift JIS): lead bytes 0x81-0x9F and 0xE0-0xFC; the trail
// byte may be 0x5C, the backslash.
bool ShiftJisLeadByte(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

TEST(ProgramFolder, NeverCutInsideADoubleByteCharacter) {
  struct Case {
    const char* path;
    const char* folder;
  } cases[] = {
      {"C:\\\x95\x5C\\update.exe", "C:\\\x95\x5C\\"},  // a folder whose name ends in 0x95 0x5C
      {"C:\\\x95\x5Cupdate.exe", "C:\\"},              // the pair is one character, no separator
      {"C:\\a\\\x83\x5C\x83\x5C", "C:\\a\\"},          // two such characters at the end
      {"C:\\\xB1\\update.exe", "C:\\\xB1\\"},          // a single-byte character above 0x80
  };
  for (const auto& c : cases)
    EXPECT_EQ(Hex(qs::FolderOf(c.path, "\\:", ShiftJisLeadByte)), Hex(c.folder)) << Hex(c.path);
}

TEST(ProgramFolder, FromTheExecutableOfThisProcess) {
  const std::string exe = RealFiles().ExecutablePath();
  const std::string folder = qs::ProgramFolder(RealFiles());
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

TEST(EntryCheck, RefusesWhatCouldLeaveTheFoldersOrHarmTheStore) {
  using R = qs::EntryRefusal;
  constexpr R kSafe = R::kSafe, kOut = R::kOutside, kStore = R::kQuestionFolder, kIndex = R::kIndex,
              kSelf = R::kProgram, kTemp = R::kTemporaryName;
  struct Case {
    std::string entry;
    R refusal;
    // clang-format off
  } cases[] = {
      // Plain names pass, the empty one too.
      {"a.txt", kSafe}, {"", kSafe}, {" a.txt ", kSafe}, {"sub\\b.txt", kSafe}, {"sub/b.txt", kSafe},
      {".", kSafe}, {".\\a.txt", kSafe}, {"..a", kSafe}, {"a..", kSafe}, {"a..b.txt", kSafe},
      {"...txt", kSafe}, {"\\a.txt", kSafe}, {"p\xE4iv\xE4.txt", kSafe}, {"update.pak", kSafe},
      // Names that merely start like a device are files.
      {"CONSOLE.txt", kSafe}, {"COM0", kSafe}, {"COM10", kSafe}, {"LPT", kSafe}, {"NULL", kSafe},
      {"AUXILIARY.txt", kSafe}, {"xCON", kSafe}, {"CONIN", kSafe}, {"COM\xB4", kSafe},
      // Parent references, anywhere.
      {"..", kOut}, {"..\\x.txt", kOut}, {"../x.txt", kOut}, {"a\\..\\..\\x.txt", kOut},
      {"a\\..", kOut}, {"a/../b", kOut}, {"...", kOut}, {".. ", kOut}, {"a\\. .\\b", kOut},
      // Drives and streams.
      {"C:x.txt", kOut}, {"C:\\x.txt", kOut}, {"a.txt:stream", kOut}, {":", kOut},
      // Devices, any case, any extension, trailing dots or blanks, any component.
      {"CON", kOut}, {"con", kOut}, {"Con.txt", kOut}, {"PRN", kOut}, {"AUX.lst", kOut},
      {"NUL", kOut}, {"nul.", kOut}, {"NUL ", kOut}, {"NUL .txt", kOut}, {"CON..", kOut},
      {"CONIN$", kOut}, {"conout$.txt", kOut}, {"COM1", kOut}, {"com9.txt", kOut},
      {"LPT1", kOut}, {"lpt9", kOut}, {"COM\xB9", kOut}, {"com\xB2.txt", kOut},
      {"LPT\xB3", kOut}, {"sub\\CON\\a.txt", kOut}, {"sub/aux", kOut}, {"CON\\a.txt", kOut},
      // A source inside the question folder, read the way Windows reads it.
      {"Kysymys\\x.txt", kStore}, {".\\KYSYMYS\\x.txt", kStore}, {"kysymys\\kysymys.lst", kStore},
      {"Kysymys/x.txt", kStore}, {"Kysymys.\\x.txt", kStore}, {"Kysymys \\x.txt", kStore},
      {"\\\\Kysymys\\x.txt", kStore}, {"./\\kysymys. .\\x", kStore}, {"Kysymys", kStore},
      // The question index as destination.
      {"kysymys.lst", kIndex}, {"KYSYMYS.LST", kIndex}, {"kysymys.lst.", kIndex},
      {"Kysymys.Lst  ", kIndex}, {".\\kysymys.lst", kIndex}, {"\\kysymys.lst. .", kIndex},
      // The program itself (here update.exe).
      {"update.exe", kSelf}, {"UPDATE.EXE", kSelf}, {".\\update.exe.", kSelf},
      // The names the file layer gives its temporary files.
      {"~u0", kTemp}, {"~U12", kTemp}, {"sub\\~u7", kTemp}, {"~u3.", kTemp},
      {"~k1", kTemp}, {"sub\\~K12", kTemp}, {"~k0 .", kTemp},
      // Lookalikes are plain files.
      {"kysymys.lst.txt", kSafe}, {"Kysymys2\\x.txt", kSafe}, {"xKysymys\\y.txt", kSafe},
      {"sub\\kysymys.lst", kSafe}, {"sub\\Kysymys\\x.txt", kSafe}, {"kysymys.ls", kSafe},
      {"update.exe.txt", kSafe}, {"sub\\update.exe", kSafe}, {"~u", kSafe}, {"~ux", kSafe},
      {"~u1.txt", kSafe}, {"~u0\\a.txt", kSafe}, {"~k", kSafe}, {"~k1.txt", kSafe},
      {"~k0\\a.txt", kSafe},
  };
  // clang-format on
  for (const auto& c : cases)
    EXPECT_EQ(static_cast<int>(qs::CheckEntry(c.entry, "update.exe")), static_cast<int>(c.refusal))
        << Hex(c.entry);
}

TEST(EntryCheck, SplitsNeverInsideADoubleByteCharacter) {
  if (!qs::AnyLeadBytes()) GTEST_SKIP() << "the system code page has no lead bytes";
  // Find a lead byte; with 0x5C ("\") as its trail byte the pair is one
  // character, so "K\x..\x5C" is no folder "K".
  int lead = 0x81;
  while (lead < 0x100 && !qs::IsLeadByte(static_cast<unsigned char>(lead))) ++lead;
  const std::string kysymys_char = std::string("Kysymys") + static_cast<char>(lead) + "\\x.txt";
  EXPECT_EQ(static_cast<int>(qs::CheckEntry(kysymys_char, "update.exe")),
            static_cast<int>(qs::EntryRefusal::kSafe));
}

TEST(EntryCheck, FailsOnTheFirstRefusedEntryNamingIt) {
  struct Case {
    const char* pak;
    std::string message;
  } cases[] = {
      {"a.txt\r\nb\\..\\..\\c.txt\r\nCON\r\n",
       "Refused file name in update.pak (outside the game folder or a device): b\\..\\..\\c.txt"},
      {"a.txt\r\nKYSYMYS\\b.txt\r\n",
       "Refused file name in update.pak (a file inside the question folder): KYSYMYS\\b.txt"},
      {"kysymys.lst.\r\n",
       "Refused file name in update.pak (the question index itself): kysymys.lst."},
      {"a\r\nUpdate.exe\r\n",
       "Refused file name in update.pak (the update program itself): Update.exe"},
      {"~u5\r\n",
       "Refused file name in update.pak (a name the update uses for its temporary files): ~u5"},
  };
  qs::LineList list;
  for (const auto& c : cases) {
    list.SetBytes(c.pak);
    EXPECT_TRUE(Fails<qs::EUnsafeEntry>([&] { qs::CheckEntries(list, "update.exe"); }, c.message));
  }
  list.SetBytes("a.txt\r\n\r\nsub\\b.txt\r\n");
  EXPECT_NO_THROW(qs::CheckEntries(list, "update.exe"));
  list.Clear();
  EXPECT_NO_THROW(qs::CheckEntries(list, "update.exe"));
}

}  // namespace
