// A power cut at any point of an update, on either file layer: the run's
// file operations, recorded through the layer's call table as events, and
// the states a crash after any prefix of them could leave on disk. The
// model: data written but not flushed from its file may be lost; a create,
// rename or delete is durable once its folder is flushed, and until then may
// each have happened or not (in order: a rename of a file whose create did
// not happen does not happen). A crash state must keep the store whole and
// the delivery until the copies are durable.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fault_fixture.h"
#include "game_folder.h"
#include "test_support.h"

namespace testing_support {

struct Event {
  enum Kind { kCreate, kWrite, kFsyncFile, kFsyncFolder, kRename, kUnlink } kind;
  std::string path, to;  // full paths; a folder for kFsyncFolder
  int inode = -1;
  std::string bytes;
};

// The folder of a path ("/" or "\\" between names), without its final
// separator.
inline std::string FolderOf(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// What the disk holds for one prefix of the record.
class DiskModel {
 public:
  // `root` ends with the separator the calls use ("/" or "\\"); the names of
  // `initial` have "/" between folders.
  DiskModel(const Files& initial, const std::string& root) : root_(root) {
    int inode = 0;
    for (const auto& [name, bytes] : initial) {
      std::string path = root + name;
      for (size_t i = root.size(); i < path.size(); ++i)
        if (path[i] == '/') path[i] = root.back();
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
        for (const auto& [path, inode] : entries) {
          std::string name = path.substr(root_.size());
          for (char& c : name)
            if (c == '\\') c = '/';
          files[name] = durable_data_.at(inode);
        }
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

// Runs each delivery through a layer made by `make` over a recorder, which
// gives the events it saw; checks every crash state of every prefix.
// `root` is how the calls spell the game folder.
template <typename Recorder, typename Make>
void CheckEveryCrashState(Make make) {
  for (const auto& d : kDeliveries) {
    SCOPED_TRACE(d.name);
    GameFolder game;
    Lay(game, d);
    Reference ref;
    ref.before = game.Snapshot();
    game.Start();
    const std::string root = qs::ToCodePage(game.Path("")).value();
    Recorder calls(ref.before, root);
    {
      auto fs = make(calls);
      game.Run(*fs);
    }
    ref.after = game.Snapshot();
    ASSERT_FALSE(ref.after.count("update.pak"));

    DiskModel disk(ref.before, root);
    size_t states = 0;
    for (size_t prefix = 0; prefix <= calls.events.size(); ++prefix) {
      if (prefix > 0) disk.Apply(calls.events[prefix - 1]);
      disk.ForEachCrashState([&](const Files& now) {
        ++states;
        ASSERT_EQ(Unwhole(now, ref, /*crashed=*/true), "") << "crash after event " << prefix;
        ASSERT_EQ(DeletedTooEarly(now, ref), "") << "crash after event " << prefix;
      });
      if (::testing::Test::HasFatalFailure()) return;
    }
    EXPECT_GT(states, calls.events.size());
  }
}

}  // namespace testing_support
