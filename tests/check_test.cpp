// The check of a delivery: it changes nothing, and what it says the run would
// meet is what the run then meets.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "game_folder.h"
#include "question_store/errors.h"
#include "question_store/file_system_wrapper.h"
#include "question_store/update.h"
#include "test_support.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Lays small deliveries in a game folder, asks qs::CheckUpdate what the update would meet, then
// runs the update there and compares the two ends. CheckThenRun is the core: it takes a picture of
// the folder, checks, compares the picture, and runs last, since the run changes what the check
// looked at. Shown turns a failure from either side into one line of text, so that it can be
// compared with the other side and with the tables. The free-space tests check without running,
// and two of the warning tests call qs::DeliveryWarnings directly.
const char kIndex[] = "Kysymys\\kysymys.lst";

// Everything a check could change: each file's and folder's bytes, write
// time and permissions, the folder itself included.
std::map<std::string, std::string> Everything(const std::wstring& folder) {
  // Keyed by relative name, so comparing two of these maps finds added and removed entries as well
  // as changed ones.
  std::map<std::string, std::string> all;
  fs::path root(folder);
  if (!root.has_filename()) root = root.parent_path();  // without its final separator
  auto add = [&](const fs::path& p, const std::string& name) {
    // The time and the permission bits go in as plain numbers. A folder's write time also tells of
    // files made in it and removed again, where the file system keeps that time.
    std::string what = std::to_string(fs::last_write_time(p).time_since_epoch().count()) + " " +
                       std::to_string(static_cast<unsigned>(fs::status(p).permissions()));
    // Folders have no bytes to read, and several deliveries put a folder where a file belongs.
    if (fs::is_regular_file(p)) what += " " + ReadRaw(p.wstring());
    all[name] = what;
  };
  // The iterator below does not give the root itself, so it is added here under its own key.
  add(root, ".");
  for (const auto& e : fs::recursive_directory_iterator(root))
    add(e.path(), e.path().lexically_relative(root).generic_string());
  return all;
}

// "ok", or the failure's kind and message with the game folder as "@".
std::string Shown(GameFolder& game, const std::exception_ptr& failure) {
  // A null pointer means no failure; rethrowing one is undefined, so this test comes first.
  if (!failure) return "ok";
  try {
    // Rethrowing is how the type behind the pointer is reached. A qs::Failure shows its kind;
    // another standard exception is marked "other: ", and one outside std::exception leaves this
    // function.
    std::rethrow_exception(failure);
  } catch (const qs::Failure& e) {
    return std::string(qs::NameOf(e.Kind())) + ": " + game.WithFolderAsAt(e.Message());
  } catch (const std::exception& e) {
    return std::string("other: ") + e.what();
  }
}

// Makes the real run, which may change the folder, and puts its end in the same words as a check's
// failure.
std::string RunOutcome(GameFolder& game) {
  try {
    game.Run();
    return "ok";
  } catch (...) {
    // The exception has to be taken inside the handler; after it, current_exception() would be
    // null.
    return Shown(game, std::current_exception());
  }
}

// The texts in their given order with the game folder as "@", so fixed expectations hold wherever
// the folder lies.
std::vector<std::string> InFolder(GameFolder& game, const std::vector<std::wstring>& texts) {
  std::vector<std::string> shown;
  for (const std::wstring& t : texts) shown.push_back(game.WithFolderAsAt(t));
  return shown;
}

// Checks, requires that nothing changed, runs, and requires the run's
// outcome to be the check's. Gives the check's report.
qs::CheckReport CheckThenRun(GameFolder& game, const std::string& label) {
  // Start comes before the picture, so nothing it does to the folder is laid to the check. It
  // throws when update.pak is missing, which the random test expects of it.
  game.Start();
  const auto before = Everything(game.folder());
  qs::CheckReport report = qs::CheckUpdate(game.program(), game.list, RealFiles());
  // This comparison has to stand before the run on the next line.
  EXPECT_EQ(Everything(game.folder()), before) << label << ": the check changed the folder";
  // The report is already complete here, so it does not matter which of the two arguments is
  // evaluated first.
  EXPECT_EQ(Shown(game, report.failure), RunOutcome(game)) << label;
  return report;
}

// One row of the table below. A path in files that ends with a backslash stands for a folder.
struct Delivery {
  const char* name;
  bool question_folder;
  std::map<std::string, std::string> files;
  std::string outcome;               // as the run ends
  std::vector<std::string> further;  // the further failures, "@" the game folder
};

// The first failure is what the run ends with; the rest are listed after it without repeats. With
// a, b and c listed and a alone present, b is the outcome and c the one further failure, while m
// listed twice and missing gives no further failure.
TEST(Check, SaysWhatTheRunMeetsFirstAndEachFurtherFailureOnce) {
  const std::string abc = "a\r\nb\r\nc\r\n";
  // clang-format off
  const Delivery cases[] = {
      {"a clean delivery", true, {{"update.pak", abc}, {"a", "1"}, {"b", "2"}, {"c", "3"}, {kIndex, "x\r\n"}}, "ok", {}},
      {"no question folder", false, {{"update.pak", "a\r\n"}, {"a", "1"}},
       "CreateFailed: Cannot create file @Kysymys\\kysymys.lst",
       {"CreateFailed: Cannot create file @Kysymys\\a"}},
      {"a folder at the index path", true, {{"update.pak", "a\r\n"}, {"a", "1"}, {"Kysymys\\kysymys.lst\\", ""}},
       "CreateFailed: Cannot create file @Kysymys\\kysymys.lst", {}},
      {"empty update list", true, {{"update.pak", ""}}, "IndexOutOfRange: List index out of bounds (0)", {}},
      {"two sources missing", true, {{"update.pak", abc}, {"a", "1"}},
       "ReadFailed: Cannot open file @b", {"ReadFailed: Cannot open file @c"}},
      {"a sub-folder missing, then a source", true,
       {{"update.pak", "s\\x\r\nb\r\n"}, {"s\\", ""}, {"s\\x", "1"}},
       "CreateFailed: Cannot create file @Kysymys\\s\\x", {"ReadFailed: Cannot open file @b"}},
      {"destination a folder", true, {{"update.pak", "a\r\n"}, {"a", "1"}, {"Kysymys\\a\\", ""}},
       "CreateFailed: Cannot create file @Kysymys\\a", {}},
      {"a source that is a folder", true, {{"update.pak", "d\r\n"}, {"d\\", ""}},
       "ReadFailed: Cannot open file @d", {}},
      {"refused entries first, then the files", true,
       {{"update.pak", "a\r\n..\\x.txt\r\ncon\r\nb\r\n"}, {"a", "1"}},
       "RefusedEntry: Refused file name in update.pak (outside the game folder or a device): ..\\x.txt",
       {"RefusedEntry: Refused file name in update.pak (outside the game folder or a device): con",
        "ReadFailed: Cannot open file @b"}},
      {"the same missing source listed twice", true, {{"update.pak", "m\r\nm\r\n"}},
       "ReadFailed: Cannot open file @m", {}},
      {"a kept index copy is what the run merges into", true,
       {{"update.pak", "a\r\n"}, {"a", "1"}, {"Kysymys\\~k0", "old\r\n"}}, "ok", {}},
      {"a kept index copy that cannot go back: a folder at the index path", true,
       {{"update.pak", "a\r\n"}, {"a", "1"}, {"Kysymys\\~k0", "old\r\n"}, {"Kysymys\\kysymys.lst\\", ""}},
       "CreateFailed: Cannot create file @Kysymys\\kysymys.lst", {}},
  };
  // clang-format on
  for (const Delivery& d : cases) {
    GameFolder game(d.question_folder);
    game.Lay(d.files);
    if (game.Has("Kysymys\\~k0")) MakeReadOnly(game.Path("Kysymys\\~k0"), true);
    const qs::CheckReport report = CheckThenRun(game, d.name);
    // CheckThenRun has shown that check and run agree; this pins what they agree on, so both being
    // wrong in the same way fails too.
    EXPECT_EQ(Shown(game, report.failure), d.outcome) << d.name;
    std::vector<std::string> further;
    for (const std::string& f : InFolder(game, report.further_failures)) further.push_back(f);
    std::vector<std::string> expected;
    // The report's further failures carry no kind, so the table's is cut off at the first ": ". In
    // "CreateFailed: Cannot create file" that stands at 12, and the text from 14 on is kept. Later
    // colons, as before "con", stay.
    for (const std::string& f : d.further) expected.push_back(f.substr(f.find(": ") + 2));
    EXPECT_EQ(further, expected) << d.name;
  }
}

// With both files read-only the index is met first and b is the further failure. Once the index is
// writable, b becomes the first failure and nothing is left to follow it.
TEST(Check, ReadOnlyIndexAndDestinationAsTheRunMeetsThem) {
  if (!ReadOnlyIsEnforced())
    GTEST_SKIP()
        << "read-only files are writable for this user (root); run as an unprivileged user";
  GameFolder game;
  game.Put("update.pak", "a\r\nb\r\n");
  game.Put("a", "1");
  game.Put("b", "2");
  game.Put(kIndex, "x\r\n");
  game.Put("Kysymys\\b", "old");
  MakeReadOnly(game.Path(kIndex), true);
  MakeReadOnly(game.Path("Kysymys\\b"), true);
  qs::CheckReport report = CheckThenRun(game, "read-only index");
  EXPECT_EQ(InFolder(game, report.further_failures),
            std::vector<std::string>{"Cannot create file @Kysymys\\b"});
  MakeReadOnly(game.Path(kIndex), false);
  report = CheckThenRun(game, "read-only destination");
  EXPECT_TRUE(report.further_failures.empty());
}

// The real layer with a chosen amount of free space.
class Space : public qs::FileSystemWrapper {
 public:
  Space(qs::FileSystem& base, uint64_t free_bytes) : FileSystemWrapper(base), free_(free_bytes) {}
  // Ignores the path and gives the same amount at each call, with a fixed unit, so the expected
  // figures do not depend on the disk. What earlier writes would have used up must be reckoned by
  // the check itself.
  bool FreeSpace(const std::wstring&, uint64_t* free_bytes, uint64_t* unit) override {
    *free_bytes = free_;
    *unit = 4096;
    return true;
  }

 private:
  uint64_t free_;
};

// With 12288 bytes free, the index takes 4096 and gives its old 4096 back, a leaves 4096, b takes
// those and frees 12288, and c fits. With one byte less, 4095 are left after a, too few for b's
// 4096.
TEST(Check, TooLittleSpaceIsFoundAtTheWriteThatMeetsIt) {
  GameFolder game;
  game.Put(kIndex, "x\r\n");
  game.Put("update.pak", "a\r\nb\r\nc\r\n");
  game.Put("a", std::string(5000, 'a'));           // two units
  game.Put("Kysymys\\b", std::string(9000, 'o'));  // three units, freed once replaced
  game.Put("b", std::string(100, 'b'));            // one unit
  // 3000 + 1 + 1095 is 4096 bytes, exactly one unit; the line feed written as CR LF makes 4097,
  // which needs a second.
  game.Put("c", std::string(3000, 'c') + "\n" + std::string(1095, 'c'));  // a unit, two with CR LF
  game.Start();
  struct Case {
    uint64_t free_bytes;
    std::string outcome;
    const char* further;  // a part of the one further failure; nullptr: none
  };
  // The index takes one unit beside its old one; then a takes two, b one
  // beside its old three (which come free after), c two: three at the peak.
  const Case cases[] = {
      {3 * 4096, "ok", nullptr},
      {3 * 4096 - 1, "ShortWrite: Stream write error", "Kysymys\\b: its copy takes 4096 bytes"},
      {4096, "ShortWrite: Stream write error", "Kysymys\\a: its copy takes 8192 bytes"},
      {0, "ShortWrite: Stream write error", "Kysymys\\kysymys.lst"},
  };
  // No run is made here: the made-up amount is known to the wrapper alone, and the real disk may
  // have room. The checks leave the folder as it was, so the four cases can share it.
  for (const Case& c : cases) {
    Space space(RealFiles(), c.free_bytes);
    const qs::CheckReport report = qs::CheckUpdate(game.program(), game.list, space);
    EXPECT_EQ(Shown(game, report.failure), c.outcome) << c.free_bytes;
    if (c.further == nullptr) {
      EXPECT_TRUE(report.further_failures.empty()) << c.free_bytes;
    } else {
      // An assertion that stops the test, since the next lines read element 0.
      ASSERT_FALSE(report.further_failures.empty()) << c.free_bytes;
      // The failure itself keeps the run's short wording; the entry and the bytes it needs stand
      // in the first further failure.
      EXPECT_NE(qs::ToUtf8(report.further_failures[0]).find(c.further), std::string::npos)
          << qs::ToUtf8(report.further_failures[0]);
      EXPECT_NE(qs::ToUtf8(report.further_failures[0]).find("Too little free space"),
                std::string::npos);
    }
  }
}

TEST(Check, AKeptIndexCopyTakesItsSpaceAsTheIndex) {
  GameFolder game;
  // 10000 + 2 bytes is more than two units (8192) and less than three (12288), which is why the
  // two amounts below fall on either side.
  game.Put("Kysymys\\~k0", std::string(10000, 'k') + "\r\n");  // three units
  MakeReadOnly(game.Path("Kysymys\\~k0"), true);
  game.Put("update.pak", "a\r\n");
  game.Put("a", "1");
  game.Start();
  // Put back, the copy is merged into: the new index takes three units
  // beside it.
  Space three(RealFiles(), 3 * 4096);
  EXPECT_EQ(Shown(game, qs::CheckUpdate(game.program(), game.list, three).failure), "ok");
  Space two(RealFiles(), 2 * 4096);
  EXPECT_EQ(Shown(game, qs::CheckUpdate(game.program(), game.list, two).failure),
            "ShortWrite: Stream write error");
  // Made writable again so that the folder can be removed.
  MakeReadOnly(game.Path("Kysymys\\~k0"), false);
}

struct WarningCase {
  const char* name;
  std::map<std::string, std::string> files;
  std::vector<std::string> parts;  // each warning must hold its part, in order; none: no warning
};

// Contents are compared as the copy would be written, with CR LF: "new\n" counts as 5 bytes
// against the 5 of "old\r\n" and differs, while "same\n" equals an existing "same\r\n" and gives
// no warning.
TEST(Check, WarnsOfWhatPlayersWouldGetOtherwise) {
  // The length is given because the text holds NULs, at the first of which a plain literal would
  // end. The bytes are FF FE 61 00 62 00, so the first NUL is byte 3. The mark is a literal of its
  // own because a following "a" would be read as another hex digit.
  const std::string utf16 = std::string(
      "\xFF\xFE"
      "a\0b\0",
      6);
  // clang-format off
  const WarningCase cases[] = {
      {"plain delivery", {{"update.pak", "a\r\nb\r\n"}, {"a", "x\n"}, {"b", ""}}, {}},
      {"UTF-16 with a NUL", {{"update.pak", "u\r\n"}, {"u", utf16}},
       {"Entry \"u\" is UTF-16 text (byte-order mark FF FE); a NUL byte stands at byte 3 (counted from 0), where the copy ends: it keeps the first 3 of the file's 6 bytes (3 lost)"}},
      {"UTF-16 without a NUL", {{"update.pak", "u\r\n"}, {"u", "\xFE\xFF\x30\x42"}},
       {"Entry \"u\" is UTF-16 text (byte-order mark FE FF): the game reads"}},
      {"a NUL in the middle", {{"update.pak", "n\r\n"}, {"n", std::string("abc\0de", 6)}},
       {"Entry \"n\": a NUL byte stands at byte 3", "the first 3 of the file's 6 bytes (3 lost)"}},
      {"UTF-8 byte-order mark in update.pak", {{"update.pak", "\xEF\xBB\xBF" "a\r\n"}, {"a", "1"}},
       {"update.pak starts with a UTF-8 byte-order mark (EF BB BF)"}},
      {"listed twice", {{"update.pak", "a\r\nb\r\na\r\n"}, {"a", "1"}, {"b", "2"}},
       {"Entry \"a\" is listed twice (lines 1 and 3)"}},
      {"one file spelled two ways", {{"update.pak", "a.txt\r\nA.TXT\r\n"}, {"a.txt", "1"}},
       {"Entry \"A.TXT\" (line 2) names the same file as \"a.txt\" (line 1)"}},
      {"a trailing dot", {{"update.pak", "d.\r\n"}, {"d.", "1"}},
       {"Entry \"d.\" ends with a dot, which Windows drops: the file read and written is \"d\""}},
      {"a trailing blank", {{"update.pak", "e \r\n"}, {"e ", "1"}}, {"Entry \"e \" ends with a blank"}},
      {"replaces other content", {{"update.pak", "r\r\n"}, {"r", "new\n"}, {"Kysymys\\r", "old\r\n"}},
       {"Entry \"r\" replaces Kysymys\\r, which holds other content (5 bytes now, 5 bytes after the run)"}},
      {"replaces the same content", {{"update.pak", "s\r\n"}, {"s", "same\n"}, {"Kysymys\\s", "same\r\n"}}, {}},
      {"a refused entry gets no warning", {{"update.pak", "..\\x.\r\n"}}, {}},
  };
  // clang-format on
  for (const WarningCase& c : cases) {
    GameFolder game;
    game.Lay(c.files);
    const qs::CheckReport report = CheckThenRun(game, c.name);
    const std::vector<std::string> warnings = InFolder(game, report.warnings);
    // A case with parts expects exactly one warning, and its parts are all looked for in that one.
    ASSERT_EQ(warnings.size(), c.parts.empty() ? 0u : 1u)
        << c.name << ": " << testing::PrintToString(warnings);
    for (const std::string& part : c.parts)
      EXPECT_NE(warnings[0].find(part), std::string::npos) << c.name << ": " << warnings[0];
  }
}

// Windows matches every letter that has a case, not only ASCII and
// Latin-1 ones: under code page 1252, Š and š (0x8A, 0x9A) name one file.
TEST(Check, WarnsOfOneFileSpelledWithLettersBeyondLatin1) {
  // The byte is converted to learn which code page is in force, as the rest depends on it.
  if (qs::FromCodePage("\x8A") != L"\u0160") GTEST_SKIP() << "needs code page 1252";
  GameFolder game;
  game.Lay({{"update.pak", "\x8A.txt\r\n\x9A.TXT\r\n"}, {"\x8A.txt", "1"}});
  game.Start();
  const std::vector<std::wstring> warnings =
      qs::DeliveryWarnings(game.program(), game.list, RealFiles());
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find(L"names the same file as \"\u0160.txt\" (line 1)"), std::wstring::npos)
      << qs::ToUtf8(warnings[0]);
}

// The lead-byte test is passed in, so the result does not hang on the machine's code page. Neither
// source file exists, and that brings no warning here.
TEST(Check, WarnsOfALoneLeadByteAtTheEnd) {
  GameFolder game;
  game.Put("update.pak", "a\x83\r\nb\x83\x40\r\n");  // the second a whole character
  game.Start();
  const std::vector<std::wstring> warnings =
      qs::DeliveryWarnings(game.program(), game.list, RealFiles(), ShiftJisLeadByte);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(qs::ToUtf8(warnings[0]).find("ends with the byte 0x83, the first half of a two-byte"),
            std::string::npos)
      << qs::ToUtf8(warnings[0]);
  // The same list under a code page without lead bytes: 0x83 is then a whole character and nothing
  // is warned of.
  EXPECT_TRUE(qs::DeliveryWarnings(game.program(), game.list, RealFiles(), [](unsigned char) {
                return false;
              }).empty());
}

// Random deliveries on real folders: the check changes nothing and the run
// ends as the check said.
TEST(Check, RandomDeliveriesEndAsCheckedReadOnlyToo) {
  // A fixed seed, and remainders instead of the library's distributions, whose results differ
  // between implementations, keep the rounds repeatable.
  std::mt19937 random(20261217);
  // Plain names, two that are refused, one inside the question folder, one with a trailing dot,
  // and "A", which differs from "a" in case alone.
  const char* const names[] = {"a", "b", "s\\c", "t\\d", "..\\x", "con", "Kysymys\\q", "e.", "A"};
  for (int round = 0; round < 150; ++round) {
    GameFolder game(random() % 8 != 0);
    std::string pak;
    // None to four entries; none gives an empty update.pak.
    const int count = static_cast<int>(random() % 5);
    for (int i = 0; i < count; ++i) {
      pak += names[random() % (sizeof names / sizeof names[0])];
      pak += (random() % 2) ? "\r\n" : "\n";
    }
    if (random() % 10 != 0) game.Put("update.pak", pak);
    MakeFolder(game.Path("s"));
    MakeFolder(game.Path("t"));
    for (const char* n : {"a", "b", "s\\c", "t\\d", "e."}) {
      // One in five is missing, one in five is a folder, the rest are files.
      switch (random() % 5) {
        case 0: break;  // missing
        case 1: MakeFolder(game.Path(n)); break;
        default: game.Put(n, std::string(random() % 50, 'q') + "\n"); break;
      }
    }
    if (game.Has("Kysymys")) {
      if (random() % 2) MakeFolder(game.Path("Kysymys\\s"));
      switch (random() % 4) {
        case 0: break;
        case 1: MakeFolder(game.Path(kIndex)); break;
        default: game.Put(kIndex, "old\r\n"); break;
      }
      // The index may be missing or a folder by now, so its kind is asked before it is made
      // read-only.
      if (random() % 3 == 0 && fs::is_regular_file(fs::path(game.Path(kIndex))))
        MakeReadOnly(game.Path(kIndex), true);
      if (random() % 3 == 0) {
        game.Put("Kysymys\\b", "old b");
        MakeReadOnly(game.Path("Kysymys\\b"), true);
      }
    }
    const std::string label = "round " + std::to_string(round) + ", update.pak \"" + pak + "\"";
    if (!game.Has("update.pak")) {
      // Without update.pak there is no list to check, so the round ends with Start's failure.
      EXPECT_THROW(game.Start(), qs::ReadFailed);
      continue;
    }
    // The report is not used: random rounds have no expected texts, just the agreement of check
    // and run.
    CheckThenRun(game, label);
    // Read-only files go so the folder can be removed.
    for (const char* n : {kIndex, "Kysymys\\b"})
      if (fs::is_regular_file(fs::path(game.Path(n)))) MakeReadOnly(game.Path(n), false);
  }
}

}  // namespace
