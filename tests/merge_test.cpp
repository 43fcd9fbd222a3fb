// The index merge: into an index on disk or a new one, and the linear merge
// against the literal compare-with-every-line rule on random inputs.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "game_folder.h"
#include "question_store/errors.h"
#include "question_store/merge_literal.h"
#include "question_store/update.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// Checks the index merge in two ways. A table of fixed cases goes through files: each case gets
// its own game folder with an update list and perhaps an index, and the merged index is compared
// byte for byte. A randomized test stays in memory, hands the same index text to the literal and
// the linear merge, and demands the same text and line count from both.
const char kIndex[] = "Kysymys\\kysymys.lst";

struct MergeCase {
  const char* name;
  // An empty string is a different case: an empty index file takes a repeated name once, while
  // with no file the list's repeats stay.
  std::optional<std::string> index;  // nullopt: no index file
  std::string pak;
  std::string merged;
};

TEST(IndexMerge, AppendsMissingNamesOrCreatesTheIndex) {
  // With the index "a", one empty entry gives "a\r\n", which still reads as one line, so a second
  // empty entry counts as missing too and gives "a\r\n\r\n".
  const MergeCase cases[] = {
      {"new names appended in list order", "a\r\nb\r\n", "b\r\nc\r\nd\r\n", "a\r\nb\r\nc\r\nd\r\n"},
      {"a repeated entry once", "a\r\n", "c\r\nc\r\n", "a\r\nc\r\n"},
      {"case matters", "A.txt\r\n", "a.txt", "A.txt\r\na.txt\r\n"},
      {"blanks matter", " a\r\n", "a\r\n", " a\r\na\r\n"},
      {"empty index file", "", "b\r\na\r\nb\r\n", "b\r\na\r\n"},
      {"no index: the list as it stands", std::nullopt, "c\r\nc\n\r\nd", "c\r\nc\r\n\r\nd\r\n"},
      {"index without a final break", "a", "b", "a\r\nb"},
      {"empty entry ends an unterminated index", "a", "\r\n", "a\r\n"},
      {"two empty entries", "a", "\r\n\r\n", "a\r\n\r\n"},
      {"empty entry after a terminated index", "a\r\n", "\r\n\r\n", "a\r\n\r\n"},
      {"all listed: rewritten with CR LF", "a\nb\rc", "c\r\na\r\n", "a\r\nb\r\nc"},
      {"lines repeated before stay", "x\r\nx\r\n", "x\r\n", "x\r\nx\r\n"},
      {"NUL ends the index", std::string("a\r\nb\0c\r\n", 8), "c\r\n", "a\r\nb\r\nc"},
  };
  for (const auto& c : cases) {
    GameFolder game;
    if (c.index) game.Put(kIndex, *c.index);
    game.Put("update.pak", c.pak);
    game.Start();
    qs::MergeIndex(game.folder(), game.list, RealFiles());
    EXPECT_EQ(Hex(game.Get(kIndex)), Hex(c.merged)) << c.name;
    // The merge must leave no helper file beside the index.
    EXPECT_EQ(ListFolder(game.Path("Kysymys")), std::vector<std::string>{"kysymys.lst"}) << c.name;
  }
}

// Random inputs built from a few short names, so repeats, case and blank
// differences, empty entries and every kind of break occur often.
std::string RandomText(std::mt19937& rng, int max_lines) {
  static const char* const kNames[] = {"a", "b", "A", "a ", " a", "", "c.txt", "\xE4"};
  static const char* const kBreaks[] = {"\r\n", "\n", "\r", "\n\r"};
  // The upper bounds follow the arrays, 8 names and 4 breaks, and must change with them.
  std::uniform_int_distribution<int> lines(0, max_lines), name(0, 7), brk(0, 3), coin(0, 1);
  std::string text;
  const int n = lines(rng);
  for (int i = 0; i < n; ++i) {
    text += kNames[name(rng)];
    if (i + 1 < n || coin(rng)) text += kBreaks[brk(rng)];
  }
  return text;
}

TEST(IndexMerge, LinearMergeGivesExactlyTheLiteralResult) {
  std::mt19937 rng(20261216);
  for (int round = 0; round < 5000; ++round) {
    qs::LineList list;
    list.SetBytes(RandomText(rng, 8));
    qs::LineText literal, linear;
    const std::string index = RandomText(rng, 10);
    literal.SetBytes(index);
    linear.SetBytes(index);
    if (round % 2) (void)linear.LineCount();  // with the line index built beforehand
    // An empty list must throw, so this round has no result to compare.
    if (list.Count() == 0) {
      EXPECT_THROW(qs::MergeIndexLinear(list, linear), qs::IndexOutOfRange);
      continue;
    }
    qs::MergeIndexLiteral(list, literal);
    qs::MergeIndexLinear(list, linear);
    ASSERT_EQ(Hex(linear.Text()), Hex(literal.Text()))
        << "index " << Hex(index) << " list " << Hex(list.Bytes());
    // Equal text alone would not show a line count gone stale during the merge.
    ASSERT_EQ(linear.LineCount(), literal.LineCount());
  }
}

}  // namespace
