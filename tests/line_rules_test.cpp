// Byte rules of line lists and line texts, on real files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "failure_matchers.h"
#include "question_store/errors.h"
#include "question_store/line_list.h"
#include "question_store/line_text.h"
#include "test_support.h"

using namespace testing_support;
using Lines = std::vector<std::string>;

namespace {

// Checks how LineList and LineText split bytes into lines and write them back. Each row of the
// table is written to a scratch file, loaded into both containers, compared, saved from both, and
// the saved text loaded once more. The later tests feed bytes directly with SetBytes to cover
// appends, lead bytes and indexes outside the content. The last group makes loads and saves fail,
// or saves empty containers, and looks at what the containers and the folder hold afterwards.
struct ByteCase {
  const char* name;
  std::string file;
  Lines entries;     // read as a line list
  std::string text;  // read as a line text
  Lines lines;       // the line text's lines
};

// The length is passed explicitly because building a string from a bare literal stops at the first
// NUL: S("\0x\r\n", 4) holds four bytes, where the literal alone would give an empty string.
std::string S(const char* p, size_t n) { return std::string(p, n); }

// A break ends a line and does not open another: "x\r\n" is one line, "x\r\n\r\n" is "x" and an
// empty one. CR LF, a lone CR and a lone LF each count as one break, and the text holds every one
// of them as CR LF.
const ByteCase kByteCases[] = {
    {"empty file", "", {}, "", {}},
    {"CR LF, no final break", "x\r\ny", {"x", "y"}, "x\r\ny", {"x", "y"}},
    {"CR alone", "x\ry\r", {"x", "y"}, "x\r\ny\r\n", {"x", "y"}},
    {"LF alone", "x\ny", {"x", "y"}, "x\r\ny", {"x", "y"}},
    {"LF CR is two breaks", "x\n\ry", {"x", "", "y"}, "x\r\n\r\ny", {"x", "", "y"}},
    {"CR CR LF is two breaks", "x\r\r\ny", {"x", "", "y"}, "x\r\n\r\ny", {"x", "", "y"}},
    {"NUL ends everything", S("x\r\ny\0z\r\n", 9), {"x", "y"}, "x\r\ny", {"x", "y"}},
    {"NUL first", S("\0x\r\n", 4), {}, "", {}},
    {"NUL right after a break", S("a\r\n\0b", 5), {"a"}, "a\r\n", {"a"}},
    {"empty line inside", "x\r\n\r\ny", {"x", "", "y"}, "x\r\n\r\ny", {"x", "", "y"}},
    {"two final breaks", "x\r\n\r\n", {"x", ""}, "x\r\n\r\n", {"x", ""}},
    {"one CR LF only", "\r\n", {""}, "\r\n", {""}},
    {"one LF only", "\n", {""}, "\r\n", {""}},
    {"one CR only", "\r", {""}, "\r\n", {""}},
    {"LF LF at the end", "x\n\n", {"x", ""}, "x\r\n\r\n", {"x", ""}},
    {"CR at the end", "x\r", {"x"}, "x\r\n", {"x"}},
    {"no break at all", "x", {"x"}, "x", {"x"}},
    {"mixed breaks",
     "a\r\nb\nc\rd",
     {"a", "b", "c", "d"},
     "a\r\nb\r\nc\r\nd",
     {"a", "b", "c", "d"}},
    {"blanks kept", " x \r\n\ty\t", {" x ", "\ty\t"}, " x \r\n\ty\t", {" x ", "\ty\t"}},
    {"8-bit bytes pass",
     "p\xE4iv\xE4\n\xFF\x80\x9D",
     {"p\xE4iv\xE4", "\xFF\x80\x9D"},
     "p\xE4iv\xE4\r\n\xFF\x80\x9D",
     {"p\xE4iv\xE4", "\xFF\x80\x9D"}},
};

class ByteRules : public ::testing::TestWithParam<ByteCase> {};

TEST_P(ByteRules, ReadAsListAndTextAndWriteBack) {
  const ByteCase& c = GetParam();
  ScratchFolder dir;
  const std::wstring in = dir.path() + L"in.txt";
  WriteRaw(in, c.file);

  qs::LineList list;
  list.LoadFromFile(in, RealFiles());
  Lines entries;
  for (int32_t i = 0; i < list.Count(); ++i) entries.push_back(list.Get(i));
  EXPECT_EQ(entries, c.entries);

  qs::LineText text;
  text.LoadFromFile(in, RealFiles());
  EXPECT_EQ(Hex(text.Text()), Hex(c.text));
  // Fatal on a mismatch, since the comparison of single lines below means little when the counts
  // differ.
  ASSERT_EQ(text.LineCount(), static_cast<int32_t>(c.lines.size()));
  for (size_t i = 0; i < c.lines.size(); ++i)
    EXPECT_EQ(text.Line(static_cast<int32_t>(i)), c.lines[i]) << i;
  // One past the last line reads as empty and does not fail, unlike Get on a list.
  EXPECT_EQ(text.Line(text.LineCount()), "");

  // Written back: every entry followed by CR LF; the text exactly as held.
  std::string list_bytes;
  // A list does not remember whether its last entry had a break, so the file "x" comes back as
  // "x\r\n", while the text stays "x". An empty list gives no bytes at all.
  for (const auto& e : c.entries) list_bytes += e + "\r\n";
  list.SaveToFile(dir.path() + L"list.out", RealFiles());
  EXPECT_EQ(Hex(ReadRaw(dir.path() + L"list.out")), Hex(list_bytes));
  text.SaveToFile(dir.path() + L"text.out", RealFiles());
  EXPECT_EQ(Hex(ReadRaw(dir.path() + L"text.out")), Hex(c.text));

  // A text as written reads back unchanged.
  qs::LineText again;
  again.LoadFromFile(dir.path() + L"text.out", RealFiles());
  EXPECT_EQ(again.Text(), c.text);
}

INSTANTIATE_TEST_SUITE_P(Files, ByteRules, ::testing::ValuesIn(kByteCases),
                         [](const ::testing::TestParamInfo<ByteCase>& info) {
                           // Test names may hold only letters, digits and underscores and must
                           // differ within the suite. "CR LF, no final break" becomes
                           // CR_LF__no_final_break, so two row names that differ only in
                           // punctuation would clash.
                           std::string n;
                           for (char ch : std::string(info.param.name))
                             n += (isalnum(static_cast<unsigned char>(ch)) ? ch : '_');
                           return n;
                         });

struct AppendCase {
  std::string start;
  Lines appended;
  std::string text;
  int32_t count;
};

// After a break, or in an empty text, the new line goes in with a break behind it. After an
// unfinished line the break goes in front and none follows: "x" plus "y" is "x\r\ny". So "x" plus
// an empty line is "x\r\n", still one line; a second empty line then follows a break and makes
// "x\r\n\r\n", two lines.
TEST(LineText, AppendFollowsTheBreakAtTheEnd) {
  const AppendCase cases[] = {
      {"", {"x"}, "x\r\n", 1},   {"x\r\n", {"y"}, "x\r\ny\r\n", 2},
      {"x", {"y"}, "x\r\ny", 2}, {"x", {"y", "z"}, "x\r\ny\r\nz", 3},
      {"x", {""}, "x\r\n", 1},   {"x", {"", ""}, "x\r\n\r\n", 2},
      {"", {""}, "\r\n", 1},     {"x\r\n", {""}, "x\r\n\r\n", 2},
  };
  for (const auto& c : cases) {
    for (bool count_first : {false, true}) {  // with and without the line index built
      qs::LineText t;
      t.SetBytes(c.start);
      if (count_first) (void)t.LineCount();
      for (const auto& s : c.appended) t.Append(s);
      EXPECT_EQ(Hex(t.Text()), Hex(c.text)) << Hex(c.start);
      EXPECT_EQ(t.LineCount(), c.count) << Hex(c.start);
      // The line index kept in step by the appends matches one built afresh.
      qs::LineText fresh;
      fresh.SetBytes(t.Text());
      // The bound is inclusive so that the read just past the last line is compared as well.
      for (int32_t i = 0; i <= c.count; ++i)
        EXPECT_EQ(t.Line(i), fresh.Line(i)) << Hex(c.start) << " " << i;
    }
  }
}

TEST(LineText, LinePastTheEndIsEmpty) {
  qs::LineText t;
  EXPECT_EQ(t.Line(0), "");
  t.SetBytes("a\r\nb");
  EXPECT_EQ(t.Line(5), "");
  EXPECT_EQ(t.Line(-1), "");
  EXPECT_EQ(t.Line(1), "b");
}

// A lead byte takes the next byte with it as one character, whatever that byte is. In
// "a\x95\rb\nc" the CR belongs to 0x95 and stays, and only the LF becomes CR LF; with a predicate
// that knows no lead bytes, the same CR is a break.
TEST(LineText, ByteAfterALeadByteIsNeverABreak) {
  struct Case {
    const char* bytes;
    qs::LeadBytePredicate is_lead_byte;
    const char* text;
  } cases[] = {
      {"a\x95\rb\nc", ShiftJisLeadByte, "a\x95\rb\r\nc"},
      {"\x95\n\n", ShiftJisLeadByte, "\x95\n\r\n"},
      {"a\x95", ShiftJisLeadByte, "a\x95"},      // a lone lead byte at the end
      {"\xB1\r", ShiftJisLeadByte, "\xB1\r\n"},  // 0xB1 is a character of its own
      {"a\x95\rb\nc", [](unsigned char) { return false; }, "a\x95\r\nb\r\nc"},
  };
  for (const auto& c : cases) {
    qs::LineText t;
    t.SetBytes(c.bytes, c.is_lead_byte);
    EXPECT_EQ(Hex(t.Text()), Hex(c.text)) << Hex(c.bytes);
  }
}

// Get throws for an index below zero or at the count and names that index in the message; the list
// keeps its entries afterwards.
TEST(LineList, EntryOutsideTheListFailsWithItsIndex) {
  qs::LineList list;
  EXPECT_TRUE(Fails<qs::IndexOutOfRange>([&] { list.Get(0); }, "List index out of bounds (0)"));
  list.SetBytes("a\r\nb\r\nc\r\n");
  EXPECT_EQ(list.Get(2), "c");
  EXPECT_TRUE(Fails<qs::IndexOutOfRange>([&] { list.Get(3); }, "List index out of bounds (3)"));
  EXPECT_TRUE(Fails<qs::IndexOutOfRange>([&] { list.Get(-1); }, "List index out of bounds (-1)"));
  EXPECT_EQ(list.Count(), 3);
}

TEST(LineList, LongEntriesAreKeptWhole) {
  const std::string long_name(10000, 'q');
  qs::LineList list;
  list.SetBytes(long_name + "\r\nb");
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Get(0), long_name);
}

// Failures of reading and writing, each with its exact message.
class FileFailures : public ::testing::Test {
 protected:
  // The test framework builds a new fixture for each test, so a listing of this folder shows only
  // what that test put there.
  ScratchFolder dir;
};

// Both containers are filled first, so a load that cleared them before opening the file would
// show. They are shared by all three paths: a missing file, a folder, and a file in a missing
// folder.
TEST_F(FileFailures, ReadingAMissingFileOrAFolderKeepsTheContainer) {
  qs::LineList list;
  list.SetBytes("keep\r\n");
  qs::LineText text;
  text.SetBytes("keep");
  MakeFolder(dir.path() + L"folder");
  for (const std::wstring& path : {dir.path() + L"missing.txt", dir.path() + L"folder",
                                   dir.path() + L"no" + kSep + L"such.txt"}) {
    EXPECT_TRUE(Fails<qs::ReadFailed>([&] { list.LoadFromFile(path, RealFiles()); },
                                      L"Cannot open file " + path));
    EXPECT_TRUE(Fails<qs::ReadFailed>([&] { text.LoadFromFile(path, RealFiles()); },
                                      L"Cannot open file " + path));
    // Fatal, because Get(0) on an emptied list would throw out of the test.
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Get(0), "keep");
    EXPECT_EQ(text.Text(), "keep");
  }
}

TEST_F(FileFailures, WritingWhereNoFileCanBeCreated) {
  MakeFolder(dir.path() + L"folder");
  qs::LineList list;
  list.SetBytes("a\r\n");
  qs::LineText text;
  text.SetBytes("a");
  for (const std::wstring& path :
       {dir.path() + L"folder", dir.path() + L"no" + kSep + L"such.txt"}) {
    EXPECT_TRUE(Fails<qs::CreateFailed>([&] { list.SaveToFile(path, RealFiles()); },
                                        L"Cannot create file " + path));
    EXPECT_TRUE(Fails<qs::CreateFailed>([&] { text.SaveToFile(path, RealFiles()); },
                                        L"Cannot create file " + path));
  }
  // Nothing was left behind: no temporary file, the folder still a folder.
  EXPECT_EQ(ListFolder(dir.path()), Lines{"folder/"});
  EXPECT_TRUE(ListFolder(dir.path() + L"folder").empty());
}

TEST_F(FileFailures, EmptyContainersWriteAnEmptyFile) {
  const std::wstring path = dir.path() + L"out.txt";
  WriteRaw(path, "old contents");
  qs::LineText().SaveToFile(path, RealFiles());
  EXPECT_EQ(ReadRaw(path), "");
  // The file is filled again because the save above emptied it; otherwise the next check would
  // pass even if the list wrote nothing.
  WriteRaw(path, "old contents");
  qs::LineList().SaveToFile(path, RealFiles());
  EXPECT_EQ(ReadRaw(path), "");
  const std::wstring fresh = dir.path() + L"fresh.txt";
  // With no file there beforehand, saving an empty list must still create one.
  qs::LineList().SaveToFile(fresh, RealFiles());
  EXPECT_TRUE(Exists(fresh));
  EXPECT_EQ(ListFolder(dir.path()), (Lines{"fresh.txt", "out.txt"}));
}

TEST_F(FileFailures, ReadOnlyFileCannotBeWrittenAndStaysAsItWas) {
  if (!ReadOnlyIsEnforced())
    GTEST_SKIP()
        << "read-only files are writable for this user (root); run as an unprivileged user";
  const std::wstring path = dir.path() + L"ro.txt";
  WriteRaw(path, "old");
  MakeReadOnly(path, true);
  qs::LineText text;
  text.SetBytes("new");
  EXPECT_TRUE(Fails<qs::CreateFailed>([&] { text.SaveToFile(path, RealFiles()); },
                                      L"Cannot create file " + path));
  EXPECT_EQ(ReadRaw(path), "old");
  // The listing also shows that the refused save left no temporary file beside the target.
  EXPECT_EQ(ListFolder(dir.path()), Lines{"ro.txt"});
  // Reading it is fine.
  qs::LineText read;
  read.LoadFromFile(path, RealFiles());
  EXPECT_EQ(read.Text(), "old");
}

}  // namespace
