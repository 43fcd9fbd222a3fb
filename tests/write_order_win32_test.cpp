// The order of the Win32 calls of a whole run: every new file's data is
// flushed before it takes its target's name, the new index is marked
// read-only and the mark made durable before then too, every copy has its
// name (and its folder is flushed) before the first file of the delivery is
// deleted.
#include <gtest/gtest.h>

#include <map>

#include "fault_fixture.h"
#include "game_folder.h"
#include "os_faults.h"
#include "question_store/win32_calls.h"

using namespace testing_support;

namespace {

struct Call {
  std::string name;   // "create", "write", "flush", "close", "mark", "move", "delete"
  std::wstring path;  // the file or folder the call is about
  std::wstring to;    // "move": the target
  bool folder = false;
};

// Passes every call to the OS and records the successful ones by path.
class RecordingCalls : public qs::Win32Calls {
 public:
  HANDLE CreateFileW(const wchar_t* name, DWORD access, DWORD share, DWORD disposition,
                     DWORD flags = FILE_ATTRIBUTE_NORMAL) override {
    const HANDLE h = real_.CreateFileW(name, access, share, disposition, flags);
    if (h != INVALID_HANDLE_VALUE) {
      path_of_[h] = name;
      calls.push_back({"create", name, L"", (flags & FILE_FLAG_BACKUP_SEMANTICS) != 0});
    }
    return h;
  }
  BOOL WriteFile(HANDLE h, const void* buf, DWORD n, DWORD* written) override {
    return Record(real_.WriteFile(h, buf, n, written), "write", h);
  }
  BOOL FlushFileBuffers(HANDLE h) override { return Record(real_.FlushFileBuffers(h), "flush", h); }
  BOOL CloseHandle(HANDLE h) override {
    const BOOL ok = Record(real_.CloseHandle(h), "close", h);
    path_of_.erase(h);
    return ok;
  }
  BOOL MoveFileExW(const wchar_t* from, const wchar_t* to, DWORD flags) override {
    const BOOL ok = real_.MoveFileExW(from, to, flags);
    if (ok) calls.push_back({"move", from, to});
    return ok;
  }
  BOOL DeleteFileW(const wchar_t* name) override {
    const BOOL ok = real_.DeleteFileW(name);
    if (ok) calls.push_back({"delete", name, L""});
    return ok;
  }
  BOOL SetFileAttributesW(const wchar_t* name, DWORD attributes) override {
    const BOOL ok = real_.SetFileAttributesW(name, attributes);
    if (ok && (attributes & FILE_ATTRIBUTE_READONLY)) calls.push_back({"mark", name, L""});
    return ok;
  }

  std::vector<Call> calls;

 private:
  BOOL Record(BOOL ok, const char* name, HANDLE h) {
    if (ok) calls.push_back({name, path_of_[h], L""});
    return ok;
  }
  qs::Win32Calls& real_ = qs::RealWin32Calls();
  std::map<HANDLE, std::wstring> path_of_;
};

// What breaks the order, or "".
std::string OrderFaults(const std::vector<Call>& calls, const std::wstring& game) {
  std::string faults;
  size_t first_delete = calls.size();
  for (size_t i = 0; i < calls.size(); ++i)
    if (calls[i].name == "delete" && !IsTempName(Shown(calls[i].path))) {
      first_delete = i;
      break;
    }
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].name != "move") continue;
    const Call& move = calls[i];
    // The data of the moved file: its last write, then a flush, then the move.
    size_t created = i, flushed = i;
    for (size_t j = i; j-- > 0;) {
      if (calls[j].path != move.path) continue;
      if (calls[j].name == "flush" && flushed == i) flushed = j;
      if (calls[j].name == "write" && flushed == i)
        faults += Shown(move.to) + ": written after its last flush\n";
      if (calls[j].name == "create") {
        created = j;
        break;
      }
    }
    if (created == i) faults += Shown(move.to) + ": moved from a file this run did not write\n";
    if (flushed == i) faults += Shown(move.to) + ": takes its name before its data is flushed\n";
    if (i > first_delete)
      faults += Shown(move.to) + ": takes its name after the delivery began to go\n";
    const std::wstring folder = qs::FolderOf(move.to, L"\\");
    // The index's file is marked as kept once whole, and the mark reaches
    // the disk (its folder is flushed) before the file takes its name.
    if (move.path.compare(folder.size(), 2, L"~k") == 0) {
      size_t marked = i;
      for (size_t j = flushed; j < i; ++j)
        if (calls[j].name == "mark" && calls[j].path == move.path) marked = j;
      bool mark_flushed = false;
      for (size_t j = marked; j < i; ++j)
        mark_flushed = mark_flushed || (calls[j].name == "flush" && calls[j].path == folder);
      if (marked == i) faults += Shown(move.to) + ": takes its name before it is marked as kept\n";
      if (marked != i && !mark_flushed)
        faults += Shown(move.to) + ": takes its name before its mark is flushed\n";
    }
    // Its folder is flushed before the first delete.
    bool folder_flushed = false;
    for (size_t j = i + 1; j < first_delete && !folder_flushed; ++j)
      folder_flushed = calls[j].name == "flush" && calls[j].path == folder;
    if (first_delete < calls.size() && !folder_flushed)
      faults += Shown(move.to) + ": its folder is not flushed before the first delete\n";
  }
  if (first_delete == calls.size())
    faults += "nothing of the delivery in " + Shown(game) + " was deleted\n";
  return faults;
}

TEST(WriteOrder, DataFlushedBeforeTheNameAndEveryCopyBeforeAnyDelete) {
  for (const auto& d : kDeliveries) {
    SCOPED_TRACE(d.name);
    const Reference ref = CleanRun(d);
    GameFolder game;
    Lay(game, d);
    game.Start();
    FileSystemOver<RecordingCalls> recorded(qs::MakeWin32FileSystem);
    const std::vector<Call>& calls = recorded.table().calls;
    game.Run(recorded);
    EXPECT_EQ(game.Snapshot(), ref.after);
    EXPECT_EQ(OrderFaults(calls, game.Path("")), "");
  }
}

}  // namespace
