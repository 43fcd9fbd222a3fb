// The sweep of leftovers and the copies the file layer keeps read-only as
// the only complete ones: the sweep takes only what an ended write left,
// RestoreKept puts the newest restorable copy in place and nothing else, and
// a restorable write that is in place takes what earlier ones left.
#include <gtest/gtest.h>

#include "question_store/file_system.h"
#include "question_store/progress.h"
#include "question_store/update.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// A file of `bytes` in `folder`, its last write `age` seconds ago.
void PutFile(const std::wstring& folder, const std::string& name, const std::string& bytes,
             bool read_only, int age) {
  const std::wstring path = qs::PathIn(folder, name);
  WriteRaw(path, bytes);
  MakeOlder(path, age);
  if (read_only) MakeReadOnly(path, true);
}

TEST(KeptCopies, NewestRestorableOneIsPutBackAndOnlyLeftoversAreSwept) {
  ScratchFolder dir;
  const std::wstring& folder = dir.path();
  PutFile(folder, "~k0", "older index", /*read_only=*/true, 300);
  PutFile(folder, "~k1", "newest index", /*read_only=*/true, 200);
  // Newer, but no kept copies: a write under way, and a file's own kept copy.
  PutFile(folder, "~k2", "half written", /*read_only=*/false, 100);
  PutFile(folder, "~u0", "kept question", /*read_only=*/true, 100);
  qs::FileSystem& fs = RealFiles();

  ASSERT_EQ(fs.RestoreKept(folder + L"kysymys.lst"), qs::IoResult::kOk);
  EXPECT_EQ(ReadRaw(folder + L"kysymys.lst"), "newest index");
  EXPECT_FALSE(IsReadOnly(folder + L"kysymys.lst"));
  EXPECT_EQ(ListFolder(folder), (std::vector<std::string>{"kysymys.lst", "~k0", "~k2", "~u0"}));

  fs.RemoveLeftovers(folder, folder + L"kysymys.lst");
  EXPECT_EQ(ListFolder(folder), (std::vector<std::string>{"kysymys.lst", "~k0", "~u0"}));
  EXPECT_EQ(ReadRaw(folder + L"~k0"), "older index");
  EXPECT_EQ(ReadRaw(folder + L"~u0"), "kept question");
}

TEST(KeptCopies, SweepTakesOnlyWhatAnEndedWriteLeft) {
  struct Case {
    const char* what;
    const char* name;
    bool read_only;
    bool held;  // no file laid: the sweep runs while a write has it open under `name`
    bool stays;
  } cases[] = {
      {"a question file's leftover", "~u0", false, false, false},
      {"an index leftover", "~k0", false, false, false},
      {"a leftover of a later try", "~u99", false, false, false},
      {"a kept copy", "~u0", true, false, true},
      {"a kept index copy", "~k1", true, false, true},
      {"a question file another write holds", "~u0", false, true, true},
      {"an index another write holds", "~k0", false, true, true},
      {"a leading zero", "~u00", false, false, true},
      {"upper case", "~U1", false, false, true},
      {"upper case, index kind", "~K1", false, false, true},
      {"an extension", "~u1.txt", false, false, true},
      {"an extension, index kind", "~k1.txt", false, false, true},
  };
  qs::FileSystem& fs = RealFiles();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder dir;
    const std::wstring& folder = dir.path();
    const std::wstring path = qs::PathIn(folder, c.name);
    if (!c.held) {
      WriteRaw(folder + L"kysymys.lst", "index");
      PutFile(folder, c.name, "left", c.read_only, 10);
      fs.RemoveLeftovers(folder, folder + L"kysymys.lst");
      EXPECT_EQ(Exists(path), c.stays);
      continue;
    }
    // The write tells its progress while its temporary file is open. Its
    // target is there, so only the lock keeps an index's file.
    WriteRaw(folder + L"target", "old");
    int swept = 0;
    qs::ProgressCallback sweep = [&](int32_t, int32_t) {
      if (swept > 0 || !Exists(path)) return;
      ++swept;
      fs.RemoveLeftovers(folder, folder + L"target");
      EXPECT_EQ(Exists(path), c.stays);
    };
    const qs::KeptCopy kind = c.name[1] == 'k' ? qs::KeptCopy::kRestorable : qs::KeptCopy::kStays;
    qs::IoResult written;
    {
      qs::RunProgress report(sweep, 1);
      fs.SetProgressHandler(&report);
      written = fs.WriteWhole(folder + L"target", "new", qs::WriteMode::kReplace, kind);
      fs.SetProgressHandler(nullptr);
    }
    EXPECT_EQ(swept, 1) << "no sweep while " << c.name << " was open";
    EXPECT_EQ(written, qs::IoResult::kOk) << "the sweep broke the write under way";
    if (written == qs::IoResult::kOk) {
      EXPECT_EQ(ReadRaw(folder + L"target"), "new");
    }
  }
}

TEST(KeptCopies, IndexLeftoversStayWhileNoIndexIsThere) {
  enum class Index { kNone, kFolder, kFile };
  const struct {
    const char* what;
    Index index;
    bool swept;
  } cases[] = {
      {"no index", Index::kNone, false},
      {"a folder in the index's place", Index::kFolder, false},
      {"an index", Index::kFile, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder dir;
    const std::wstring& folder = dir.path();
    if (c.index == Index::kFolder) MakeFolder(folder + L"kysymys.lst");
    if (c.index == Index::kFile) WriteRaw(folder + L"kysymys.lst", "index");
    PutFile(folder, "~k0", "whole index, its mark lost", /*read_only=*/false, 20);
    PutFile(folder, "~k7", "half written", /*read_only=*/false, 10);
    PutFile(folder, "~u0", "question leftover", /*read_only=*/false, 10);
    RealFiles().RemoveLeftovers(folder, folder + L"kysymys.lst");
    EXPECT_FALSE(Exists(folder + L"~u0"));
    EXPECT_EQ(Exists(folder + L"~k0"), !c.swept);
    EXPECT_EQ(Exists(folder + L"~k7"), !c.swept);
  }
}

// A kept copy goes only when the new file holds every name it holds: a
// new index that a cut-short run never put in place goes, but the only
// copy of an index whose place another program filled (the game making a
// new, empty index while it was missing) stays with the names only it has.
TEST(KeptCopies, RestorableWriteInPlaceTakesWhatEarlierOnesLeftButNoName) {
  ScratchFolder dir;
  const std::wstring& folder = dir.path();
  WriteRaw(folder + L"kysymys.lst", "old\r\n");
  PutFile(folder, "~k0", "old\r\nnew\r\n", /*read_only=*/true, 300);
  PutFile(folder, "~k1", "old\nonly here\n", /*read_only=*/true, 250);
  PutFile(folder, "~k3", "half written", /*read_only=*/false, 200);
  PutFile(folder, "~u0", "kept question", /*read_only=*/true, 100);
  ASSERT_EQ(RealFiles().WriteWhole(folder + L"kysymys.lst", "old\r\nnew\r\n",
                                   qs::WriteMode::kReplace, qs::KeptCopy::kRestorable),
            qs::IoResult::kOk);
  EXPECT_EQ(ReadRaw(folder + L"kysymys.lst"), "old\r\nnew\r\n");
  EXPECT_FALSE(IsReadOnly(folder + L"kysymys.lst"));
  EXPECT_EQ(ListFolder(folder), (std::vector<std::string>{"kysymys.lst", "~k1", "~u0"}));
  EXPECT_EQ(ReadRaw(folder + L"~k1"), "old\nonly here\n");
}

// The same in a run: an index "a" beside a kept copy holding "old", the
// only place that name is left.
TEST(KeptCopies, RunKeepsACopyWithANameTheIndexLacks) {
  ScratchFolder dir;
  const std::wstring& folder = dir.path();
  MakeFolder(folder + L"Kysymys");
  WriteRaw(folder + L"Kysymys" + kSep + L"kysymys.lst", "a\r\n");
  PutFile(folder + L"Kysymys" + kSep, "~k0", "old\r\n", /*read_only=*/true, 300);
  WriteRaw(folder + L"update.pak", "b\r\n");
  WriteRaw(folder + L"b", "B");
  qs::LineList list;
  qs::ReadUpdateList(folder, list, RealFiles());
  qs::RunUpdate(qs::ProgramAt(folder + L"update.exe"), list, RealFiles());
  EXPECT_EQ(ReadRaw(folder + L"Kysymys" + kSep + L"kysymys.lst"), "a\r\nb\r\n");
  EXPECT_EQ(ReadRaw(folder + L"Kysymys" + kSep + L"~k0"), "old\r\n");
}

TEST(KeptCopies, RestoreTakesNoOtherFileAndReplacesNothing) {
  struct Case {
    const char* name;
    const char* kept;        // a read-only file beside the target, or nullptr
    bool writable_leftover;  // a "~k0" that is not read-only
    const char* target;      // what is at the target already, or nullptr
    qs::IoResult result;
  } cases[] = {
      {"an empty folder", nullptr, false, nullptr, qs::IoResult::kOk},
      {"a leftover of a write", nullptr, true, nullptr, qs::IoResult::kOk},
      {"a kept copy of another kind", "~u0", false, nullptr, qs::IoResult::kOk},
      {"a lookalike", "~k01", false, nullptr, qs::IoResult::kOk},
      {"a file at the target", "~k0", false, "current", qs::IoResult::kCreateFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    const std::wstring& folder = dir.path();
    if (c.kept) PutFile(folder, c.kept, "kept", /*read_only=*/true, 10);
    if (c.writable_leftover) PutFile(folder, "~k0", "half written", /*read_only=*/false, 10);
    if (c.target) WriteRaw(folder + L"kysymys.lst", c.target);
    const std::vector<std::string> before = ListFolder(folder);
    EXPECT_EQ(RealFiles().RestoreKept(folder + L"kysymys.lst"), c.result);
    EXPECT_EQ(ListFolder(folder), before);
    if (c.target) {
      EXPECT_EQ(ReadRaw(folder + L"kysymys.lst"), c.target);
    }
  }
  // A missing folder holds nothing to put back.
  ScratchFolder dir;
  EXPECT_EQ(RealFiles().RestoreKept(dir.path() + L"gone" + kSep + L"kysymys.lst"),
            qs::IoResult::kOk);
}

}  // namespace
