// Power cut at any point of an update (POSIX). The run's file operations are
// recorded through the call table; for every prefix of that record the test
// builds each state a crash could leave on disk: data written but not yet
// flushed by fsync is lost, and creates, renames and unlinks not yet made
// durable by a flush of their folder may each have happened or not. Every
// such state must keep the store whole and the delivery until the copies are
// durable.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "fault_fixture.h"
#include "game_folder.h"
#include "question_store/posix_calls.h"
#include "test_support.h"

using namespace testing_support;

namespace {

struct Event {
  enum Kind { kCreate, kWrite, kFsyncFile, kFsyncFolder, kRename, kUnlink } kind;
  std::string path, to;  // full paths; a folder for kFsyncFolder
  int inode = -1;
  std::string bytes;
};

// The folder of a path, without its final "/".
std::string FolderOf(const std::string& path) {
  const size_t cut = path.rfind('/');
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// The bytes of a native path (code_page.h: each character its own byte).
std::string Bytes(const std::wstring& path) { return qs::ToCodePage(path).value(); }

// Passes every call to the OS and records what it did to the files.
class RecordingCalls : public qs::PosixCalls {
 public:
  explicit RecordingCalls(const Files& initial, const std::string& root) {
    for (const auto& [name, bytes] : initial) inode_of_[root + name] = next_inode_++;
  }
  int Open(const char* path, int flags, mode_t mode) override {
    const int fd = real_.Open(path, flags, mode);
    if (fd < 0) return fd;
    std::string p = path;
    if (flags & O_DIRECTORY) {
      if (!p.empty() && p.back() == '/') p.pop_back();
      folder_of_fd_[fd] = p;
    } else if (flags & O_CREAT) {
      const int inode = next_inode_++;
      inode_of_[p] = inode;
      inode_of_fd_[fd] = inode;
      events.push_back({Event::kCreate, p, "", inode, ""});
    } else {
      inode_of_fd_[fd] = inode_of_.count(p) ? inode_of_[p] : -1;
    }
    return fd;
  }
  int Close(int fd) override {
    inode_of_fd_.erase(fd);
    folder_of_fd_.erase(fd);
    return real_.Close(fd);
  }
  ssize_t Write(int fd, const void* buf, size_t n) override {
    const ssize_t w = real_.Write(fd, buf, n);
    if (w > 0)
      events.push_back(
          {Event::kWrite, "", "", inode_of_fd_[fd], std::string(static_cast<const char*>(buf), w)});
    return w;
  }
  int Fsync(int fd) override {
    const int r = real_.Fsync(fd);
    if (r == 0) {
      if (folder_of_fd_.count(fd))
        events.push_back({Event::kFsyncFolder, folder_of_fd_[fd], "", -1, ""});
      else
        events.push_back({Event::kFsyncFile, "", "", inode_of_fd_[fd], ""});
    }
    return r;
  }
  int Rename(const char* from, const char* to) override {
    return Record(from, to, real_.Rename(from, to));
  }
  int RenameNoReplace(const char* from, const char* to) override {
    return Record(from, to, real_.RenameNoReplace(from, to));
  }
  int Unlink(const char* path) override {
    const int r = real_.Unlink(path);
    if (r == 0) {
      events.push_back({Event::kUnlink, path, "", inode_of_[path], ""});
      inode_of_.erase(path);
    }
    return r;
  }

  std::vector<Event> events;

 private:
  // Records a rename that happened.
  int Record(const char* from, const char* to, int r) {
    if (r == 0) {
      inode_of_[to] = inode_of_[from];
      inode_of_.erase(from);
      events.push_back({Event::kRename, from, to, inode_of_[to], ""});
    }
    return r;
  }
  qs::PosixCalls& real_ = qs::RealPosixCalls();
  int next_inode_ = 0;
  std::map<std::string, int> inode_of_;
  std::map<int, int> inode_of_fd_;
  std::map<int, std::string> folder_of_fd_;
};

// What the disk holds for one prefix of the record.
class DiskModel {
 public:
  DiskModel(const Files& initial, const std::string& root) : root_(root) {
    int inode = 0;
    for (const auto& [name, bytes] : initial) {
      const std::string path = root + name;
      durable_[FolderOf(path)][path] = inode;
      data_[inode] = durable_data_[inode] = bytes;
      ++inode;
    }
  }

  void Apply(const Event& e) {
    switch (e.kind) {
      case Event::kCreate:
        data_[e.inode] = durable_data_[e.inode] = "";
        pending_[FolderOf(e.path)].push_back(e);
        break;
      case Event::kWrite: data_[e.inode] += e.bytes; break;
      case Event::kFsyncFile: durable_data_[e.inode] = data_[e.inode]; break;
      case Event::kFsyncFolder:
        for (const auto& op : pending_[e.path]) ApplyEntry(durable_[e.path], op);
        pending_[e.path].clear();
        break;
      case Event::kRename:
      case Event::kUnlink: pending_[FolderOf(e.path)].push_back(e); break;
    }
  }

  // Calls `check` with every state a crash now could leave.
  void ForEachCrashState(const std::function<void(const Files&)>& check) const {
    std::vector<std::string> folders;
    for (const auto& [f, entries] : durable_) folders.push_back(f);
    for (const auto& [f, ops] : pending_)
      if (!durable_.count(f)) folders.push_back(f);
    std::map<std::string, std::map<std::string, int>> state;
    Each(folders, 0, state, check);
  }

 private:
  using Entries = std::map<std::string, int>;

  static void ApplyEntry(Entries& entries, const Event& op) {
    switch (op.kind) {
      case Event::kCreate:
        if (!entries.count(op.path)) entries[op.path] = op.inode;
        break;
      case Event::kRename: {
        const auto it = entries.find(op.path);
        if (it == entries.end() || it->second != op.inode) break;  // its create did not happen
        entries.erase(it);
        entries[op.to] = op.inode;
        break;
      }
      case Event::kUnlink: {
        const auto it = entries.find(op.path);
        if (it != entries.end() && it->second == op.inode) entries.erase(it);
        break;
      }
      default: break;
    }
  }

  // Every subset of each folder's pending operations, applied in order.
  void Each(const std::vector<std::string>& folders, size_t i,
            std::map<std::string, Entries>& state,
            const std::function<void(const Files&)>& check) const {
    if (i == folders.size()) {
      Files files;
      for (const auto& [folder, entries] : state)
        for (const auto& [path, inode] : entries)
          files[path.substr(root_.size())] = durable_data_.at(inode);
      check(files);
      return;
    }
    const std::string& folder = folders[i];
    const auto d = durable_.find(folder);
    const Entries base = d == durable_.end() ? Entries() : d->second;
    const auto p = pending_.find(folder);
    const std::vector<Event> ops = p == pending_.end() ? std::vector<Event>() : p->second;
    const size_t n = ops.size();
    for (unsigned long mask = 0; mask < (1ul << n); ++mask) {
      Entries entries = base;
      for (size_t k = 0; k < n; ++k)
        if (mask & (1ul << k)) ApplyEntry(entries, ops[k]);
      state[folder] = entries;
      Each(folders, i + 1, state, check);
    }
    state.erase(folder);
  }

  std::string root_;
  std::map<std::string, Entries> durable_;
  std::map<std::string, std::vector<Event>> pending_;
  std::map<int, std::string> data_, durable_data_;
};

TEST(PowerCut, EveryCrashStateKeepsTheStoreAndTheDelivery) {
  for (const auto& d : kDeliveries) {
    SCOPED_TRACE(d.name);
    GameFolder game;
    Lay(game, d);
    Reference ref;
    ref.before = game.Snapshot();
    game.Start();
    RecordingCalls calls(ref.before, Bytes(game.Path("")));
    {
      auto fs = qs::MakePosixFileSystem(calls);
      ProgramInFolder program(game.Path(""), *fs);
      game.Run(&program);
    }
    ref.after = game.Snapshot();
    ASSERT_FALSE(ref.after.count("update.pak"));

    DiskModel disk(ref.before, Bytes(game.Path("")));
    size_t states = 0;
    for (size_t prefix = 0; prefix <= calls.events.size(); ++prefix) {
      if (prefix > 0) disk.Apply(calls.events[prefix - 1]);
      disk.ForEachCrashState([&](const Files& now) {
        ++states;
        ASSERT_EQ(Unwhole(now, ref, /*crashed=*/true), "") << "crash after event " << prefix;
        ASSERT_EQ(DeletedTooEarly(now, ref), "") << "crash after event " << prefix;
      });
      if (HasFatalFailure()) return;
    }
    EXPECT_GT(states, calls.events.size());
  }
}

}  // namespace
