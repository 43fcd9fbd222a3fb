// Transfer and clean-up, and the whole run, on real folders.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "failure_matchers.h"
#include "game_folder.h"
#include "question_store/errors.h"
#include "question_store/update.h"
#include "test_support.h"

using namespace testing_support;
using Files = std::map<std::string, std::string>;

namespace {

const char kIndex[] = "Kysymys\\kysymys.lst";

TEST(RunUpdate, TypicalDelivery) {
  GameFolder game;
  game.Put(kIndex, "a\r\n");
  game.Put("update.pak", "b\r\nc\r\n");
  game.Put("b", "first\nsecond");
  // The length is given because the text holds a null character, at which a plain literal would
  // end. The copy expected below ends at that null too, and its lone CR has become CR LF.
  game.Put("c", std::string("q\rr\0junk", 8));
  game.Start();
  game.Run();
  EXPECT_EQ(game.Snapshot(), (Files{{"Kysymys/b", "first\r\nsecond"},
                                    {"Kysymys/c", "q\r\nr"},
                                    {"Kysymys/kysymys.lst", "a\r\nb\r\nc\r\n"}}));
}

TEST(RunUpdate, EntriesUsedExactlyAsListed) {
  GameFolder game;
  MakeFolder(game.Path("Kysymys\\sub"));
  MakeFolder(game.Path("sub"));
  // The list names " a.txt" twice, with its leading blank, and also names itself. The second copy
  // of a file needs its source still in place, so the run can succeed only if sources are deleted
  // after the last copy.
  game.Put("update.pak", " a.txt\r\nsub\\b.txt\r\nupdate.pak\r\n a.txt\r\n");
  game.Put(" a.txt", "1");
  game.Put("sub\\b.txt", "2");
  game.Put("Kysymys\\ a.txt", "old copy");
  game.Start();
  game.Run();
  const std::string pak = " a.txt\r\nsub\\b.txt\r\nupdate.pak\r\n a.txt\r\n";
  EXPECT_EQ(game.Snapshot(), (Files{{"Kysymys/ a.txt", "1"},
                                    {"Kysymys/kysymys.lst", pak},
                                    {"Kysymys/sub/b.txt", "2"},
                                    {"Kysymys/update.pak", pak}}));
  // Clean-up deletes files only: the source folder "sub" stays, now empty. Snapshot's expected
  // value does not show it, hence this second look.
  EXPECT_EQ(ListFolder(game.Path("")), (std::vector<std::string>{"Kysymys/", "sub/"}));
}

// "ok", or the failure's kind and message with the game folder shown as "@".
std::string Outcome(GameFolder& game) {
  // Only the program's own failures become text; another exception leaves this function and fails
  // the test.
  try {
    game.Run();
    return "ok";
  } catch (const qs::Failure& e) {
    return std::string(qs::NameOf(e.Kind())) + ": " + game.WithFolderAsAt(e.Message());
  }
}

struct RunCase {
  const char* name;
  // False leaves out the folder that the index and the copies go to.
  bool question_folder;
  Files files;  // relative names with "\"; a name ending in "\" is a folder
  std::string outcome;
  Files after;  // the whole folder afterwards, as Snapshot() gives it
};

// The results show the order of a run. Entries are checked first, so a refused one leaves even the
// index untouched; then the index is written, then the files are copied in list order, then
// sources are deleted. With "b" missing out of a, b, c the index already names all three, only "a"
// is copied, "c" is not reached and no source is gone. Nothing is rolled back.
TEST(RunUpdate, FailuresStopWhereTheyHappenAndLeaveWhatWasDone) {
  const std::string abc = "a\r\nb\r\nc\r\n";
  // clang-format off
  const RunCase cases[] = {
      {"no question folder", false, {{"update.pak", "a\r\n"}, {"a", "1"}},
       "CreateFailed: Cannot create file @Kysymys\\kysymys.lst", {{"update.pak", "a\r\n"}, {"a", "1"}}},
      {"a folder at the index path", true,
       {{"update.pak", "a\r\n"}, {"a", "1"}, {"Kysymys\\kysymys.lst\\", ""}},
       "CreateFailed: Cannot create file @Kysymys\\kysymys.lst", {{"update.pak", "a\r\n"}, {"a", "1"}}},
      {"empty update list, index present", true, {{"update.pak", ""}, {"Kysymys\\kysymys.lst", "x\ny"}},
       "IndexOutOfRange: List index out of bounds (0)",
       {{"update.pak", ""}, {"Kysymys/kysymys.lst", "x\ny"}}},
      {"empty update list, no index", true, {{"update.pak", ""}},
       "IndexOutOfRange: List index out of bounds (0)", {{"update.pak", ""}, {"Kysymys/kysymys.lst", ""}}},
      {"second of three sources missing", true,
       {{"update.pak", abc}, {"a", "1"}, {"c", "3"}, {"Kysymys\\kysymys.lst", "old\r\n"}},
       "ReadFailed: Cannot open file @b",
       {{"update.pak", abc}, {"a", "1"}, {"c", "3"}, {"Kysymys/kysymys.lst", "old\r\n" + abc}, {"Kysymys/a", "1"}}},
      {"sub-folder entry without its folder", true, {{"update.pak", "s\\x\r\n"}, {"s\\", ""}, {"s\\x", "1"}},
       "CreateFailed: Cannot create file @Kysymys\\s\\x",
       {{"update.pak", "s\\x\r\n"}, {"s/x", "1"}, {"Kysymys/kysymys.lst", "s\\x\r\n"}}},
      {"empty entry names the program folder", true, {{"update.pak", "a\r\n\r\nb\r\n"}, {"a", "1"}, {"b", "2"}},
       "ReadFailed: Cannot open file @",
       {{"update.pak", "a\r\n\r\nb\r\n"}, {"a", "1"}, {"b", "2"}, {"Kysymys/kysymys.lst", "a\r\n\r\nb\r\n"}, {"Kysymys/a", "1"}}},
      {"destination is a folder", true, {{"update.pak", "a\r\n"}, {"a", "1"}, {"Kysymys\\a\\", ""}},
       "CreateFailed: Cannot create file @Kysymys\\a",
       {{"update.pak", "a\r\n"}, {"a", "1"}, {"Kysymys/kysymys.lst", "a\r\n"}}},
      {"parent reference anywhere stops the run first", true,
       {{"update.pak", "a\r\n..\\x.txt\r\n"}, {"a", "1"}, {"Kysymys\\kysymys.lst", "k"}},
       "RefusedEntry: Refused file name in update.pak (outside the game folder or a device): ..\\x.txt",
       {{"update.pak", "a\r\n..\\x.txt\r\n"}, {"a", "1"}, {"Kysymys/kysymys.lst", "k"}}},
      // Entries that would overwrite the index or delete a file of the store.
      {"an entry naming the index", true,
       {{"update.pak", "a\r\nKYSYMYS.LST\r\n"}, {"a", "1"}, {"KYSYMYS.LST", "x\r\n"}, {"Kysymys\\kysymys.lst", "k\r\n"}},
       "RefusedEntry: Refused file name in update.pak (the question index itself): KYSYMYS.LST",
       {{"update.pak", "a\r\nKYSYMYS.LST\r\n"}, {"a", "1"}, {"KYSYMYS.LST", "x\r\n"}, {"Kysymys/kysymys.lst", "k\r\n"}}},
      {"an entry with a source inside the question folder", true,
       {{"update.pak", "a\r\n.\\KYSYMYS\\q.txt\r\n"}, {"a", "1"}, {"Kysymys\\q.txt", "Q"}, {"Kysymys\\kysymys.lst", "q.txt\r\n"},
        {"Kysymys\\Kysymys\\", ""}},
       "RefusedEntry: Refused file name in update.pak (a file inside the question folder): .\\KYSYMYS\\q.txt",
       {{"update.pak", "a\r\n.\\KYSYMYS\\q.txt\r\n"}, {"a", "1"}, {"Kysymys/q.txt", "Q"}, {"Kysymys/kysymys.lst", "q.txt\r\n"}}},
      {"an entry with the index as source", true,
       {{"update.pak", "kysymys\\kysymys.lst\r\n"}, {"Kysymys\\kysymys.lst", "k\r\n"}, {"Kysymys\\Kysymys\\", ""}},
       "RefusedEntry: Refused file name in update.pak (a file inside the question folder): kysymys\\kysymys.lst",
       {{"update.pak", "kysymys\\kysymys.lst\r\n"}, {"Kysymys/kysymys.lst", "k\r\n"}}},
      {"empty source gives an empty copy", true, {{"update.pak", "e\r\n"}, {"e", ""}, {"Kysymys\\e", "old"}}, "ok",
       {{"Kysymys/kysymys.lst", "e\r\n"}, {"Kysymys/e", ""}}},
  };
  // clang-format on
  for (const auto& c : cases) {
    GameFolder game(c.question_folder);
    game.Lay(c.files);
    // Has to come after the files are laid, since the run works from the list as read at start.
    game.Start();
    EXPECT_EQ(Outcome(game), c.outcome) << c.name;
    // Compares the whole folder, so a file left over or missing fails the case as much as a wrong
    // content.
    EXPECT_EQ(game.Snapshot(), c.after) << c.name;
  }
}

// The first run has already added all three names to the index and copied "a". The second must not
// add the names again: the index expected at the end holds each of them once.
TEST(RunUpdate, RepeatedAfterAFailureCompletes) {
  GameFolder game;
  game.Put(kIndex, "old\r\n");
  game.Put("update.pak", "a\r\nb\r\nc\r\n");
  game.Put("a", "1");
  game.Put("c", "3");
  game.Start();
  EXPECT_EQ(Outcome(game), "ReadFailed: Cannot open file @b");
  // The list read at start is used again, even with update.pak gone.
  game.Put("b", "2");
  // The new content must have no effect: the run finishes a, b and c, and the file is deleted as
  // after an ordinary run.
  WriteRaw(game.Path("update.pak"), "changed\r\n");
  EXPECT_EQ(Outcome(game), "ok");
  EXPECT_EQ(game.Snapshot(), (Files{{"Kysymys/a", "1"},
                                    {"Kysymys/b", "2"},
                                    {"Kysymys/c", "3"},
                                    {"Kysymys/kysymys.lst", "old\r\na\r\nb\r\nc\r\n"}}));
}

TEST(RunUpdate, ReadOnlySourceIsCopied) {
  // Root could write the file regardless, and the case would then not test what it says.
  if (!ReadOnlyIsEnforced())
    GTEST_SKIP()
        << "read-only files are writable for this user (root); run as an unprivileged user";
  GameFolder game;
  game.Put("update.pak", "a\r\nb\r\n");
  game.Put("a", "1");
  game.Put("b", "2");
  MakeReadOnly(game.Path("a"), true);
  game.Start();
  EXPECT_EQ(Outcome(game), "ok");
  // On Windows the source that cannot be deleted stays behind, and the run still counts as "ok": a
  // failed deletion is not a failed run.
  Files expected{{"Kysymys/a", "1"}, {"Kysymys/b", "2"}, {"Kysymys/kysymys.lst", "a\r\nb\r\n"}};
#ifdef _WIN32
  expected["a"] = "1";  // Windows does not delete a read-only file; POSIX does
#endif
  EXPECT_EQ(game.Snapshot(), expected);
}

TEST(RunUpdate, ReadOnlyDestinationStopsTheTransfer) {
  if (!ReadOnlyIsEnforced())
    GTEST_SKIP()
        << "read-only files are writable for this user (root); run as an unprivileged user";
  GameFolder game;
  game.Put("update.pak", "a\r\nb\r\n");
  game.Put("a", "1");
  game.Put("b", "2");
  game.Put("Kysymys\\b", "old");
  // By the time this file stops the run, the index is written and "a" is copied; no source has
  // been deleted, so the run can be repeated.
  MakeReadOnly(game.Path("Kysymys\\b"), true);
  game.Start();
  EXPECT_EQ(Outcome(game), "CreateFailed: Cannot create file @Kysymys\\b");
  EXPECT_EQ(game.Snapshot(), (Files{{"update.pak", "a\r\nb\r\n"},
                                    {"a", "1"},
                                    {"b", "2"},
                                    {"Kysymys/a", "1"},
                                    {"Kysymys/b", "old"},
                                    {"Kysymys/kysymys.lst", "a\r\nb\r\n"}}));
}

// What the run tells its caller: each step once, in order, and the same
// figures again while a step or the clean-up works.
struct Report {
  // `total` is one more than the number of entries, because writing the index is a step too.
  int32_t done, total;
  bool copied;  // the file of the step just counted was in the question folder
};

// A progress that adds each report to `reports`; `names` are the entries.
qs::ProgressCallback Reporter(GameFolder& game, const std::vector<std::string>& names,
                              std::vector<Report>* reports) {
  // `names` is copied into the callback because callers pass a temporary list. `game` and
  // `reports` are only referred to and must outlive the callback.
  return [&game, names, reports](int32_t done, int32_t total) {
    // Step 1 copies no entry, so step 2 belongs to names[0]: with a, big, c a count of 3 looks for
    // "big". The limits keep counts outside the list from reading past it.
    const bool copied = done >= 2 && done - 2 < static_cast<int32_t>(names.size()) &&
                        game.Has("Kysymys\\" + names[static_cast<size_t>(done - 2)]);
    reports->push_back({done, total, copied});
  };
}

TEST(RunUpdate, ReportsEachStepAndKeepsReportingWhileAStepWorks) {
  GameFolder game;
  game.Put(kIndex, "old\r\n");
  game.Put("update.pak", "a\r\nbig\r\nc\r\n");
  game.Put("a", "1");
  // 3 << 20 is 3,145,728 bytes, enough for several reports from a single file.
  game.Put("big", std::string(3 << 20, 'q'));  // read and written in pieces
  game.Put("c", "3");
  game.Start();
  std::vector<Report> reports;
  const qs::ProgressCallback progress = Reporter(game, {"a", "big", "c"}, &reports);
  // Called directly, since the test needs to hand over a progress callback of its own.
  qs::RunUpdate(game.program(), game.list, RealFiles(), progress);

  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.front().done, 0);
  std::map<int32_t, int> calls;  // by steps done
  for (size_t i = 0; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i].total, 4);
    if (i > 0) {
      EXPECT_LE(reports[i - 1].done, reports[i].done) << "at report " << i;
      // Looks only at the first report of a new count, the moment at which its file must already
      // be in place. Later reports with the same count prove nothing more.
      if (reports[i - 1].done != reports[i].done && reports[i].done >= 2) {
        EXPECT_TRUE(reports[i].copied) << "step " << reports[i].done << " told before its copy";
      }
    }
    ++calls[reports[i].done];
  }
  // Three entries and the index make 4 steps, so the counts told are 0, 1, 2, 3 and 4.
  EXPECT_EQ(calls.size(), 5u) << "0 to 4 steps done, each told";
  // While "big" is being copied, "a" was the last step finished, so its pieces are told under 2
  // and not 3.
  EXPECT_GE(calls[2], 4) << "the big file's read and write are told piece by piece";
  // All steps are done when the clean-up begins, so its reports repeat the final count.
  EXPECT_GE(calls[4], 3) << "the clean-up is told file by file";
  EXPECT_FALSE(game.Has("big"));

  // Once the run is over, the file layer tells it nothing more, though the
  // progress still lives.
  const size_t told = reports.size();
  // Reads the big file because it was told in pieces during the run; a callback still attached to
  // the file layer would be heard here.
  std::string bytes;
  ASSERT_EQ(RealFiles().ReadWhole(game.Path("Kysymys\\big"), &bytes), qs::IoResult::kOk);
  EXPECT_EQ(reports.size(), told);
}

TEST(RunUpdate, AFailedRunStopsReportingWhereItFailed) {
  struct Case {
    const char* pak;
    // For a, missing, c the index is step 1 and "a" step 2, then "missing" fails, so 2 is the last
    // count. A refused entry stops the run before even the 0 is told.
    int32_t last_done;  // -1: nothing told
  };
  for (const Case& c : {Case{"a\r\n..\\x\r\n", -1}, Case{"a\r\nmissing\r\nc\r\n", 2}}) {
    GameFolder game;
    game.Put("update.pak", c.pak);
    game.Put("a", "1");
    game.Put("c", "3");
    game.Start();
    // `last` keeps its -1 when the callback is never called, which is what the refused list
    // expects.
    int32_t last = -1, told = 0;
    const qs::ProgressCallback record = [&](int32_t done, int32_t) {
      last = done;
      ++told;
    };
    EXPECT_ANY_THROW(qs::RunUpdate(game.program(), game.list, RealFiles(), record));
    EXPECT_EQ(last, c.last_done) << c.pak;
    // Nor is anything told once the failure has left the run.
    const int32_t told_in_run = told;
    std::string bytes;
    ASSERT_EQ(RealFiles().ReadWhole(game.Path("a"), &bytes), qs::IoResult::kOk);
    EXPECT_EQ(told, told_in_run) << c.pak;
  }
}

}  // namespace
