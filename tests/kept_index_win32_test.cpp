// A replace of the index that loses the old file (a rename that a network
// share or a failing stick does not make atomic) keeps the new index,
// read-only, as the only complete copy. The next run puts it back before it
// merges, or fails and changes nothing; it never makes an index from the
// update list alone while that copy is there.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "failure_matchers.h"
#include "fault_fixture.h"
#include "game_folder.h"
#include "os_faults.h"
#include "question_store/errors.h"
#include "question_store/win32_calls.h"
#include "test_support.h"

using namespace testing_support;

namespace {

bool EndsWith(const wchar_t* s, const wchar_t* tail) {
  const size_t n = std::wcslen(s), m = std::wcslen(tail);
  return n >= m && std::wcscmp(s + n - m, tail) == 0;
}

enum class IndexFault {
  kNone,
  kKeptCopyStays,     // a move whose source is read-only fails
  kSearchCannotTell,  // a search for the index's temporary files fails
};

// The real calls with one fault about the index.
class IndexCalls : public qs::Win32Calls {
 public:
  explicit IndexCalls(IndexFault fault) : fault_(fault) {}

  BOOL MoveFileExW(const wchar_t* from, const wchar_t* to, DWORD flags) override {
    if (fault_ == IndexFault::kKeptCopyStays) {
      const DWORD attributes = real_.GetFileAttributesW(from);
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        return Fail(ERROR_GEN_FAILURE);
    }
    return real_.MoveFileExW(from, to, flags);
  }
  HANDLE FindFirstFileW(const wchar_t* pattern, WIN32_FIND_DATAW* found) override {
    if (fault_ == IndexFault::kSearchCannotTell && EndsWith(pattern, L"\\~k*")) {
      SetLastError(ERROR_GEN_FAILURE);
      return INVALID_HANDLE_VALUE;
    }
    return real_.FindFirstFileW(pattern, found);
  }

 private:
  static BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
  }
  IndexFault fault_;
  qs::Win32Calls& real_ = qs::RealWin32Calls();
};

const char kIndexFile[] = "Kysymys\\kysymys.lst";
const char kOldIndex[] = "old\r\nb\r\n";
const char kMerged[] = "old\r\nb\r\na\r\n";

// A run of the delivery in `game` over the file layer `fs`; the failure's
// message, or "".
std::wstring RunOver(GameFolder& game, qs::FileSystem& fs) {
  try {
    game.Run(fs);
  } catch (const qs::Failure& e) {
    return e.Message();
  }
  return L"";
}

// The same over calls with `fault`.
std::wstring RunWith(GameFolder& game, IndexFault fault) {
  FileSystemOver<IndexCalls> calls(qs::MakeWin32FileSystem, fault);
  return RunOver(game, calls);
}

bool IsReadOnlyFile(const GameFolder& game, std::string relative) {
  std::replace(relative.begin(), relative.end(), '/', '\\');
  const DWORD attributes = GetFileAttributesW(game.Path(relative).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

// Lays an index and a delivery of one new name and one listed name, and runs
// the update with the torn replace: the old index is gone, the merged one is
// kept, the delivery is whole.
void LoseTheIndexInAReplace(GameFolder& game) {
  game.Put(kIndexFile, kOldIndex);
  game.Put("update.pak", "a\r\nb\r\n");
  game.Put("a", "1");
  game.Put("b", "2");
  const Files before = game.Snapshot();
  game.Start();
  // A replacing move onto the index deletes the old index, then fails.
  ASSERT_EQ(RunOver(game, *MakeIndexReplaceFaultFileSystem(IndexReplaceFault::kTornRename)),
            L"Cannot create file " + game.Path(kIndexFile));
  const Files now = game.Snapshot();
  ASSERT_FALSE(now.count("Kysymys/kysymys.lst"));
  Files kept;
  for (const auto& [name, bytes] : now)
    if (!before.count(name)) kept[name] = bytes;
  ASSERT_EQ(kept.size(), 1u) << "one file more than before, the kept index";
  const std::string& kept_name = kept.begin()->first;
  EXPECT_EQ(kept_name.rfind("Kysymys/~", 0), 0u) << kept_name;
  EXPECT_EQ(kept.begin()->second, kMerged);
  EXPECT_TRUE(IsReadOnlyFile(game, kept_name)) << kept_name;
  Files delivery = before;
  delivery.erase("Kysymys/kysymys.lst");
  for (const auto& [name, bytes] : delivery) EXPECT_EQ(now.at(name), bytes) << name;
}

const Files kAfterACompleteRun = {
    {"Kysymys/a", "1"}, {"Kysymys/b", "2"}, {"Kysymys/kysymys.lst", kMerged}};

TEST(KeptIndex, NextRunPutsTheKeptIndexBackAndMergesIntoIt) {
  GameFolder game;
  LoseTheIndexInAReplace(game);
  if (HasFatalFailure()) return;
  // Every old name stays, each new one once; the kept copy is used up.
  EXPECT_EQ(RunWith(game, IndexFault::kNone), L"");
  EXPECT_EQ(game.Snapshot(), kAfterACompleteRun);
  EXPECT_FALSE(IsReadOnlyFile(game, kIndexFile));
}

TEST(KeptIndex, KeptIndexThatCannotBePutBackStopsTheRunAndChangesNothing) {
  const struct {
    const char* name;
    IndexFault fault;
  } cases[] = {
      {"the kept copy cannot be moved", IndexFault::kKeptCopyStays},
      {"the search for a kept copy fails", IndexFault::kSearchCannotTell},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GameFolder game;
    LoseTheIndexInAReplace(game);
    if (HasFatalFailure()) return;
    const Files before = game.Snapshot();
    EXPECT_EQ(RunWith(game, c.fault), L"Cannot create file " + game.Path(kIndexFile));
    EXPECT_EQ(game.Snapshot(), before) << "no index made from the update list alone";
    // Once the cause is gone, the run completes.
    EXPECT_EQ(RunWith(game, IndexFault::kNone), L"");
    EXPECT_EQ(game.Snapshot(), kAfterACompleteRun);
  }
}

}  // namespace
