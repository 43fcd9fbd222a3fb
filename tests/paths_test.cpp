// Program folder, the update list and how paths relate.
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
  EXPECT_TRUE(Fails<qs::ReadFailed>([&] { qs::ReadUpdateList(list, program); },
                                    "Cannot open file " + dir.path() + "update.pak"));
  EXPECT_EQ(list.Count(), 0);
  WriteRaw(dir.path() + "update.pak", " a.txt\r\nsub\\b.txt\nA.TXT \r");
  qs::ReadUpdateList(list, program);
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
