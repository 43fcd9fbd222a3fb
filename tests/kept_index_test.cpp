// A replace of the index cut short, on the file layer of this platform: the
// new index is marked read-only, as a kept copy, before it takes the old
// one's place, so whatever the replace leaves, a run afterwards ends with
// every old name and every new one, each once.
#include <gtest/gtest.h>

#include <cstdio>

#include "failure_matchers.h"
#include "fault_fixture.h"
#include "game_folder.h"
#include "os_faults.h"
#include "question_store/errors.h"
#include "test_support.h"

using namespace testing_support;

namespace {

const char kIndexFile[] = "Kysymys\\kysymys.lst";
const char kMerged[] = "old\r\nb\r\na\r\n";

// An index and a delivery of one new name and one listed name.
void LayIndexAndDelivery(GameFolder& game) {
  game.Put(kIndexFile, "old\r\nb\r\n");
  game.Put("update.pak", "a\r\nb\r\n");
  game.Put("a", "1");
  game.Put("b", "2");
}

const Files kAfterACompleteRun = {
    {"Kysymys/a", "1"}, {"Kysymys/b", "2"}, {"Kysymys/kysymys.lst", kMerged}};

// The files of `now` that `before` does not hold.
Files Added(const Files& now, const Files& before) {
  Files added;
  for (const auto& [name, bytes] : now)
    if (!before.count(name)) added[name] = bytes;
  return added;
}

// Runs the delivery again with the real file layer: it must complete.
void RunAgain(GameFolder& game) {
  try {
    game.Start();
    game.Run();
  } catch (const qs::Failure& e) {
    ADD_FAILURE() << "the next run failed: " << e.what();
  }
}

TEST(KeptIndex, ReplaceCutShortAfterTheOldIndexWentLosesNoName) {
  const struct {
    const char* name;
    IndexReplaceFault fault;
    bool kept;  // the old index is gone and the new one is kept beside it
  } cases[] = {
      {"the read-only mark fails", IndexReplaceFault::kMarkFails, false},
      {"the rename deletes the old index, then fails", IndexReplaceFault::kTornRename, true},
      {"the process ends inside the rename", IndexReplaceFault::kEndsInRename, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GameFolder game;
    LayIndexAndDelivery(game);
    const Files before = game.Snapshot();
    if (c.fault == IndexReplaceFault::kEndsInRename) {
      // The scratch folders are ASCII: the argument's bytes are the same in
      // any code page.
      std::string folder = Shown(game.Path(""));
      folder.pop_back();
      ASSERT_EQ(RunSelf({"--ended-in-index-rename", folder}), kKilledStatus);
    } else {
      game.Start();
      auto fs = MakeIndexReplaceFaultFileSystem(c.fault);
      EXPECT_TRUE(Fails<qs::CreateFailed>([&] { game.Run(*fs); },
                                          L"Cannot create file " + game.Path(kIndexFile)));
    }
    if (c.kept) {
      // The old index is gone; the new one is whole, and marked as kept.
      const Files now = game.Snapshot();
      EXPECT_FALSE(now.count("Kysymys/kysymys.lst"));
      EXPECT_EQ(Added(now, before), (Files{{"Kysymys/~k0", kMerged}}));
      EXPECT_TRUE(game.Has("Kysymys\\~k0") && IsReadOnly(game.Path("Kysymys\\~k0")));
    } else {
      // Without its mark the new index never takes the old one's place.
      EXPECT_EQ(game.Snapshot(), before);
    }
    RunAgain(game);
    EXPECT_EQ(game.Snapshot(), kAfterACompleteRun);
    EXPECT_FALSE(IsReadOnly(game.Path(kIndexFile)));
  }
}

// The one state a cut-short replace leaves that a person must mend: the new
// index in place, whole, but read-only. It is refused like any read-only
// index, and once the mark is taken off the run completes.
TEST(KeptIndex, NewIndexLeftReadOnlyIsReportedAndTheNextRunCompletesOnceWritable) {
  GameFolder game;
  LayIndexAndDelivery(game);
  const Files before = game.Snapshot();
  game.Start();
  {
    auto fs = MakeIndexReplaceFaultFileSystem(IndexReplaceFault::kMarkStays);
    EXPECT_TRUE(Fails<qs::CreateFailed>([&] { game.Run(*fs); },
                                        L"Cannot create file " + game.Path(kIndexFile)));
  }
  // In place and whole, but read-only; nothing of the delivery is gone.
  Files merged = before;
  merged["Kysymys/kysymys.lst"] = kMerged;
  EXPECT_EQ(game.Snapshot(), merged);
  EXPECT_TRUE(IsReadOnly(game.Path(kIndexFile)));
  if (ReadOnlyIsEnforced()) {
    game.Start();
    EXPECT_TRUE(Fails<qs::CreateFailed>([&] { game.Run(); },
                                        L"Cannot create file " + game.Path(kIndexFile)));
    EXPECT_EQ(game.Snapshot(), merged);
  }
  MakeReadOnly(game.Path(kIndexFile), false);
  RunAgain(game);
  EXPECT_EQ(game.Snapshot(), kAfterACompleteRun);
}

// A disk that cannot write the folder entries of the copies: nothing of the
// delivery goes, and the run says so instead of ending as done.
TEST(RunEnd, FoldersThatCannotBeFlushedFailTheRunAndKeepTheDelivery) {
  GameFolder game;
  LayIndexAndDelivery(game);
  game.Start();
  {
    auto fs = MakeFolderFlushFailingFileSystem();
    EXPECT_TRUE(Fails<qs::ShortWrite>([&] { game.Run(*fs); }, "Stream write error"));
  }
  EXPECT_EQ(game.Get(kIndexFile), kMerged);
  for (const char* name : {"update.pak", "a", "b"}) EXPECT_TRUE(game.Has(name)) << name;
  // On a disk that writes them, the run completes.
  RunAgain(game);
  EXPECT_EQ(game.Snapshot(), kAfterACompleteRun);
}

}  // namespace

namespace testing_support {

int EndedInIndexRename(const std::string& folder_argument) {
  const std::wstring folder = qs::FromCodePage(folder_argument);
  const qs::ProgramPlace program = qs::ProgramAt(folder + kSep + L"update.exe");
  qs::LineList list;
  qs::ReadUpdateList(program.folder, list, RealFiles());
  auto fs = MakeIndexReplaceFaultFileSystem(IndexReplaceFault::kEndsInRename);
  try {
    qs::RunUpdate(program, list, *fs);
  } catch (const qs::Failure& e) {
    std::fprintf(stderr, "run failed: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace testing_support
