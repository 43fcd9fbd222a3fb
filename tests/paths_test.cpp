// The program's place, the update list and how paths relate.
#include <gtest/gtest.h>

#include "failure_matchers.h"
#include "question_store/update.h"
#include "test_support.h"

using namespace testing_support;

namespace {

TEST(ProgramPlace, CutAfterTheLastSeparator) {
  struct Case {
    const wchar_t* exe;
    const wchar_t* folder;
    const char* name;  // in the code page, empty when it cannot write it; nullptr: not looked at
  } cases[] = {
      {L"C:\\Games\\Quiz\\update.exe", L"C:\\Games\\Quiz\\", "update.exe"},
      {L"C:\\update.exe", L"C:\\", "update.exe"},
      {L"C:update.exe", L"C:", "update.exe"},
      {L"update.exe", L"", "update.exe"},
      {L"", L"", ""},
      {L"\\\\server\\share\\update.exe", L"\\\\server\\share\\", "update.exe"},
      {L"C:\\a/b\\c/update.exe", L"C:\\a/b\\c/", "update.exe"},  // Windows reads "/" as "\\"
      {L"/opt/game/update", L"/opt/game/", "update"},
      {L"/update", L"/", "update"},
      // Letters outside any 8-bit code page, a surrogate pair, and a
      // character whose Shift JIS form ends in the backslash's byte.
      {L"C:\\Pelit \u0141\u00F3d\u017A\\update.exe", L"C:\\Pelit \u0141\u00F3d\u017A\\",
       "update.exe"},
      {L"C:\\Pelit \U0001F3AE\\update.exe", L"C:\\Pelit \U0001F3AE\\", "update.exe"},
      {L"C:\\\u8868\\update.exe", L"C:\\\u8868\\", "update.exe"},
      {L"C:\\\u8868update.exe", L"C:\\", nullptr},  // written by double-byte code pages alone
      {L"C:\\Pelit\\\U0001F3AE.exe", L"C:\\Pelit\\", ""},
  };
  for (const auto& c : cases) {
    const qs::ProgramPlace program = qs::ProgramAt(c.exe);
    EXPECT_EQ(program.folder, c.folder) << Shown(c.exe);
    EXPECT_EQ(program.folder + program.file_name, c.exe) << Shown(c.exe);
    if (c.name != nullptr) {
      EXPECT_EQ(qs::ProgramName(program), c.name) << Shown(c.exe);
    }
  }
}

TEST(UpdateList, ReadFromTheGameFolder) {
  ScratchFolder dir;
  qs::LineList list;
  EXPECT_TRUE(Fails<qs::ReadFailed>([&] { qs::ReadUpdateList(dir.path(), list, RealFiles()); },
                                    L"Cannot open file " + dir.path() + L"update.pak"));
  EXPECT_EQ(list.Count(), 0);
  WriteRaw(dir.path() + L"update.pak", " a.txt\r\nsub\\b.txt\nA.TXT \r");
  qs::ReadUpdateList(dir.path(), list, RealFiles());
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Get(0), " a.txt");
  EXPECT_EQ(list.Get(1), "sub\\b.txt");
  EXPECT_EQ(list.Get(2), "A.TXT ");
}

bool NoLeadBytes(unsigned char) { return false; }

TEST(PathRelation, ReadsFullPathsTheWayWindowsOpensThem) {
  using R = qs::PathRelation;
  constexpr R kSame = R::kSame, kIn = R::kInside, kElse = R::kElsewhere;
  const std::string folder = "C:\\Games\\Visakone";
  struct Case {
    std::string path;
    std::string target;
    R relation;
    // clang-format off
  } cases[] = {
      // The file itself, in any ASCII case, with "/", "." and doubled separators.
      {"C:\\Games\\Visakone\\update.pak", folder + "\\update.pak", kSame},
      {"c:/games/VISAKONE/Update.PAK", folder + "\\update.pak", kSame},
      {"C:\\Games\\.\\Visakone\\\\update.pak", folder + "\\update.pak", kSame},
      // Trailing dots and blanks of any component, a stream name.
      {"C:\\Games\\Visakone\\update.pak. .", folder + "\\update.pak", kSame},
      {"C:\\Games\\Visakone. \\update.pak", folder + "\\update.pak", kSame},
      {"C:\\Games\\Visakone\\update.pak::$DATA", folder + "\\update.pak", kSame},
      {"C:\\Games\\Visakone\\update.pak:log.txt", folder + "\\update.pak", kSame},
      // ".." takes back a component, never the drive or the server.
      {"C:\\Games\\x\\..\\Visakone\\update.pak", folder + "\\update.pak", kSame},
      {"C:\\..\\..\\Games\\Visakone\\update.pak", folder + "\\update.pak", kSame},
      {"\\\\server\\..\\share\\a", "\\\\server\\share\\a", kSame},
      // Inside a folder, however deep; the folder itself is the same.
      {"C:\\Games\\Visakone\\Kysymys\\kysymys.lst", folder + "\\Kysymys", kIn},
      {"C:\\Games\\Visakone\\kysymys\\sub\\x.txt", folder + "\\Kysymys\\", kIn},
      {"C:\\Games\\Visakone\\Kysymys.\\kysymys.lst", folder + "\\Kysymys", kIn},
      {"C:\\Games\\Visakone\\Kysymys:stream", folder + "\\Kysymys", kSame},
      // The prefixes that skip Windows' own reading name the same places.
      {"\\\\?\\C:\\Games\\Visakone\\update.pak", folder + "\\update.pak", kSame},
      {"\\\\.\\C:\\Games\\Visakone\\Kysymys\\a", folder + "\\Kysymys", kIn},
      {"\\\\?\\UNC\\server\\share\\Visakone\\update.pak", "\\\\server\\share\\Visakone\\update.pak", kSame},
      {"\\\\server\\share\\Visakone\\update.pak", "\\\\?\\unc\\SERVER\\share\\Visakone\\update.pak", kSame},
      // Elsewhere: lookalikes, the folder above, another drive, a path on
      // a server of the drive's name.
      {"C:\\Games\\Visakone\\update.pak.txt", folder + "\\update.pak", kElse},
      {"C:\\Games\\Visakone\\Kysymys2\\a", folder + "\\Kysymys", kElse},
      {"C:\\Games\\Visakone\\update.log", folder + "\\update.pak", kElse},
      {"C:\\Games\\Visakone", folder + "\\Kysymys", kElse},
      {"D:\\Games\\Visakone\\update.pak", folder + "\\update.pak", kElse},
      {"\\\\C\\Games\\Visakone\\update.pak", folder + "\\update.pak", kElse},
      {"C:\\Games\\Visakone\\..\\update.pak", folder + "\\update.pak", kElse},
      // Bytes above 0x7F match exactly: their case depends on the code page.
      {"C:\\Games\\p\xE4iv\xE4\\a", "C:\\Games\\p\xE4iv\xE4", kIn},
      {"C:\\Games\\P\xC4IV\xC4\\a", "C:\\Games\\p\xE4iv\xE4", kElse},
      // A target that names no place holds nothing.
      {"C:\\a", "", kElse},
  };
  // clang-format on
  for (const auto& c : cases)
    EXPECT_EQ(static_cast<int>(qs::RelationOf(c.path, c.target, NoLeadBytes)),
              static_cast<int>(c.relation))
        << Hex(c.path) << " against " << Hex(c.target);
}

TEST(PathRelation, NeverSplitsInsideADoubleByteCharacter) {
  // Shift JIS: 0x95 0x5C is one character, not "\x95" and a separator.
  struct Case {
    const char* path;
    const char* target;
    qs::PathRelation relation;
  } cases[] = {
      {"C:\\\x95\x5C\\Kysymys\\a", "C:\\\x95\x5C\\Kysymys", qs::PathRelation::kInside},
      {"C:\\\x95\x5C\\a", "C:\\\x95", qs::PathRelation::kElsewhere},
      {"C:\\\x95", "C:\\\x95\x5C", qs::PathRelation::kElsewhere},
      {"C:\\a\x95\x5C.", "C:\\a\x95\x5C", qs::PathRelation::kSame},
  };
  for (const auto& c : cases)
    EXPECT_EQ(static_cast<int>(qs::RelationOf(c.path, c.target, ShiftJisLeadByte)),
              static_cast<int>(c.relation))
        << Hex(c.path);
}

}  // namespace
