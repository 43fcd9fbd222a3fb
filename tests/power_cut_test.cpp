// Power cut at any point of an update, on the POSIX layer (power_cut.h):
// the calls recorded through the POSIX call table.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <map>

#include "power_cut.h"
#include "question_store/posix_calls.h"

using namespace testing_support;

namespace {

// Passes every call to the OS and records what it did to the files.
class RecordingCalls : public qs::PosixCalls {
 public:
  // Numbers the files from 0 in the map's order, exactly as DiskModel does, so an event's inode
  // means the same file in both. With two initial files, the first one created gets 2.
  explicit RecordingCalls(const Files& initial, const std::string& root) {
    for (const auto& [name, bytes] : initial) inode_of_[root + name] = next_inode_++;
  }
  int Open(const char* path, int flags, mode_t mode) override {
    const int fd = real_.Open(path, flags, mode);
    if (fd < 0) return fd;
    std::string p = path;
    if (flags & O_DIRECTORY) {
      // FolderOf gives paths without a final separator; left on, the flush would miss that
      // folder's pending operations.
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
    // The OS may hand the same number out again, and a leftover folder entry would make a file's
    // flush count as a folder's.
    inode_of_fd_.erase(fd);
    folder_of_fd_.erase(fd);
    return real_.Close(fd);
  }
  ssize_t Write(int fd, const void* buf, size_t n) override {
    const ssize_t w = real_.Write(fd, buf, n);
    // A short write records just the bytes taken: 4 of 10 accepted gives an event of 4.
    if (w > 0)
      events.push_back(
          {Event::kWrite, "", "", inode_of_fd_[fd], std::string(static_cast<const char*>(buf), w)});
    return w;
  }
  int Fsync(int fd) override {
    const int r = real_.Fsync(fd);
    // A failed flush leaves no event, so the model goes on treating the data or entries as
    // losable.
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
      // The inode moves with the file and displaces that of a replaced target. DiskModel matches
      // on it, so a rename whose create was lost has no effect.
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

TEST(PowerCut, EveryCrashStateKeepsTheStoreAndTheDelivery) {
  CheckEveryCrashState<RecordingCalls>(
      [](RecordingCalls& calls) { return qs::MakePosixFileSystem(calls); });
}

}  // namespace
