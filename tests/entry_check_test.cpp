// The entry check: which names in update.pak are refused, and why.
#include <gtest/gtest.h>

#include "failure_matchers.h"
#include "question_store/update.h"
#include "test_support.h"

using namespace testing_support;

namespace {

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
  using R = qs::EntryRefusal;
  // In Shift JIS 0x95 0x5C is one character: its "\" is no separator.
  struct Case {
    const char* entry;
    R refusal;
  } cases[] = {
      {"\x95\\..\\x.txt", R::kSafe},        // "\x95\\.." is one name, no parent reference
      {"\x95\\CON", R::kSafe},              // no device
      {"\x95\\~u0", R::kSafe},              // no temporary name
      {"Kysymys\x95\\x.txt", R::kSafe},     // not the question folder
      {"\x95\\\\CON", R::kOutside},         // the next "\" separates again
      {"\x95\\x\\..\\..\\y", R::kOutside},  // ".." after the character still counts
      {"\xB1\\CON", R::kOutside},           // 0xB1 is a character of its own
  };
  for (const auto& c : cases)
    EXPECT_EQ(static_cast<int>(qs::CheckEntry(c.entry, "update.exe", ShiftJisLeadByte)),
              static_cast<int>(c.refusal))
        << Hex(c.entry);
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
    EXPECT_TRUE(Fails<qs::RefusedEntry>([&] { qs::CheckEntries(list, "update.exe"); }, c.message));
  }
  list.SetBytes("a.txt\r\n\r\nsub\\b.txt\r\n");
  EXPECT_NO_THROW(qs::CheckEntries(list, "update.exe"));
  list.Clear();
  EXPECT_NO_THROW(qs::CheckEntries(list, "update.exe"));
}

}  // namespace
