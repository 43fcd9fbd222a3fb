// Power cut at any point of an update, on the Windows layer that ships
// (power_cut.h): the calls recorded through the Win32 call table. The model
// for Windows: data written to a file is durable once FlushFileBuffers on
// its handle returned; a file's create (CREATE_NEW), a MoveFileEx and a
// DeleteFile are durable once FlushFileBuffers on a handle of their folder
// returned. MOVEFILE_WRITE_THROUGH is given no weight: FAT and exFAT
// update a rename's two folder entries apart, and the layer flushes the
// folder itself, so a rename counts as pending until then, the most a power
// cut could undo.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "power_cut.h"
#include "question_store/errors.h"
#include "question_store/win32_calls.h"

using namespace testing_support;

namespace {

std::string Narrow(const wchar_t* name) { return qs::ToCodePage(name).value(); }

// Passes every call to the OS and records what it did to the files.
class RecordingCalls : public qs::Win32Calls {
 public:
  RecordingCalls(const Files& initial, const std::string& root) {
    for (const auto& [name, bytes] : initial) {
      std::string path = root + name;
      for (char& c : path)
        if (c == '/') c = '\\';
      inode_of_[path] = next_inode_++;
    }
  }
  HANDLE CreateFileW(const wchar_t* name, DWORD access, DWORD share, DWORD disposition,
                     DWORD flags) override {
    const HANDLE h = real_.CreateFileW(name, access, share, disposition, flags);
    if (h == INVALID_HANDLE_VALUE) return h;
    std::string p = Narrow(name);
    if (flags & FILE_FLAG_BACKUP_SEMANTICS) {
      // A folder, or a file opened only to be looked at.
      while (!p.empty() && p.back() == '\\') p.pop_back();
      folder_of_[h] = p;
    } else if (disposition == CREATE_NEW || disposition == CREATE_ALWAYS) {
      const int inode = next_inode_++;
      inode_of_[p] = inode;
      inode_of_handle_[h] = inode;
      events.push_back({Event::kCreate, p, "", inode, ""});
    } else {
      inode_of_handle_[h] = inode_of_.count(p) ? inode_of_[p] : -1;
    }
    return h;
  }
  BOOL CloseHandle(HANDLE h) override {
    inode_of_handle_.erase(h);
    folder_of_.erase(h);
    return real_.CloseHandle(h);
  }
  BOOL WriteFile(HANDLE h, const void* buf, DWORD n, DWORD* written) override {
    const BOOL ok = real_.WriteFile(h, buf, n, written);
    if (ok && *written > 0)
      events.push_back({Event::kWrite, "", "", inode_of_handle_[h],
                        std::string(static_cast<const char*>(buf), *written)});
    return ok;
  }
  BOOL FlushFileBuffers(HANDLE h) override {
    const BOOL ok = real_.FlushFileBuffers(h);
    if (ok) {
      if (folder_of_.count(h))
        events.push_back({Event::kFsyncFolder, folder_of_[h], "", -1, ""});
      else
        events.push_back({Event::kFsyncFile, "", "", inode_of_handle_[h], ""});
    }
    return ok;
  }
  BOOL MoveFileExW(const wchar_t* from, const wchar_t* to, DWORD flags) override {
    const BOOL ok = real_.MoveFileExW(from, to, flags);
    if (ok) {
      const std::string f = Narrow(from), t = Narrow(to);
      inode_of_[t] = inode_of_[f];
      inode_of_.erase(f);
      events.push_back({Event::kRename, f, t, inode_of_[t], ""});
    }
    return ok;
  }
  BOOL DeleteFileW(const wchar_t* name) override {
    const BOOL ok = real_.DeleteFileW(name);
    if (ok) {
      const std::string p = Narrow(name);
      events.push_back({Event::kUnlink, p, "", inode_of_[p], ""});
      inode_of_.erase(p);
    }
    return ok;
  }

  std::vector<Event> events;

 protected:
  qs::Win32Calls& real_ = qs::RealWin32Calls();

 private:
  int next_inode_ = 0;
  std::map<std::string, int> inode_of_;
  std::map<HANDLE, int> inode_of_handle_;
  std::map<HANDLE, std::string> folder_of_;
};

TEST(PowerCut, EveryCrashStateKeepsTheStoreAndTheDelivery) {
  CheckEveryCrashState<RecordingCalls>(
      [](RecordingCalls& calls) { return qs::MakeWin32FileSystem(calls); });
}

// The rename onto the index deletes the old index and then fails, as on a
// share or a stick that does not replace atomically.
class TornIndexRename : public RecordingCalls {
 public:
  using RecordingCalls::RecordingCalls;
  BOOL MoveFileExW(const wchar_t* from, const wchar_t* to, DWORD flags) override {
    const std::wstring target = to;
    const std::wstring index = L"\\kysymys.lst";
    if ((flags & MOVEFILE_REPLACE_EXISTING) && target.size() > index.size() &&
        target.compare(target.size() - index.size(), index.size(), index) == 0) {
      DeleteFileW(to);
      SetLastError(ERROR_GEN_FAILURE);
      return FALSE;
    }
    return RecordingCalls::MoveFileExW(from, to, flags);
  }
};

// Whatever a power cut leaves of a run whose index replace tore, the index's
// names are on disk: the index is whole, or a kept copy holds the new one
// for the next run to put back; and nothing of the delivery is gone.
TEST(PowerCut, ATornIndexReplaceLeavesTheNamesOnDiskInEveryCrashState) {
  GameFolder game;
  game.Lay({{"Kysymys\\kysymys.lst", "old\r\n"}, {"update.pak", "a\r\n"}, {"a", "A"}});
  const Files before = game.Snapshot();
  game.Start();
  const std::string root = qs::ToCodePage(game.Path("")).value();
  TornIndexRename calls(before, root);
  {
    auto fs = qs::MakeWin32FileSystem(calls);
    EXPECT_THROW(game.Run(*fs), qs::Failure);
  }
  const std::string merged = "old\r\na\r\n";
  DiskModel disk(before, root);
  size_t states = 0;
  for (size_t prefix = 0; prefix <= calls.events.size(); ++prefix) {
    if (prefix > 0) disk.Apply(calls.events[prefix - 1]);
    disk.ForEachCrashState([&](const Files& now) {
      ++states;
      bool names_kept = false;
      for (const auto& [name, bytes] : now) {
        const bool index = name == "Kysymys/kysymys.lst" && (bytes == "old\r\n" || bytes == merged);
        const bool kept = name.rfind("Kysymys/~k", 0) == 0 && bytes == merged;
        names_kept = names_kept || index || kept;
      }
      ASSERT_TRUE(names_kept) << "crash after event " << prefix;
      ASSERT_TRUE(now.count("update.pak") && now.count("a")) << "crash after event " << prefix;
    });
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(states, calls.events.size());
}

}  // namespace
