// The POSIX call table with faults put in.
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "os_faults.h"
#include "question_store/posix_calls.h"

// Builds file layers over POSIX call tables that fail on purpose, and starts this test program
// again as a child process. FaultyPosixCalls asks a FaultPlan before each call and passes the call
// to the real table unless the plan hits. IndexReplaceCalls and FolderFlushCalls take no plan;
// they recognize the index by the end of its path. The Make functions wrap a table in
// FileSystemOver, which owns it.
extern char** environ;

namespace testing_support {
namespace {

// After kErrorAfterBytes a descriptor stays in broken_, and its later reads and writes fail until
// it is closed.
class FaultyPosixCalls : public qs::PosixCalls {
 public:
  FaultyPosixCalls(FaultPlan& plan) : plan_(plan) {}

  int Open(const char* path, int flags, mode_t mode) override {
    if (Hit("open")) return Fail();
    return real_.Open(path, flags, mode);
  }
  int Close(int fd) override {
    // The system reuses descriptor numbers, so a mark left behind would spoil the next file opened
    // under this number.
    broken_.erase(fd);
    // Asked before the real close, so with kExit the process ends with the file still open.
    const bool hit = Hit("close");
    const int r = real_.Close(fd);  // the descriptor is gone either way
    return hit ? Fail() : r;
  }
  ssize_t Read(int fd, void* buf, size_t n) override {
    if (Hit("read")) {
      switch (plan_.fault) {
        case Fault::kZeroRead: return 0;
        // At least one byte is asked for, since a read of 0 bytes would look like the end of the
        // file: n = 4096 reads 2048, n = 1 reads 1.
        case Fault::kPartial: return real_.Read(fd, buf, std::max<size_t>(1, n / 2));
        case Fault::kErrorAfterBytes:
          broken_.insert(fd);
          // With n = 4096 this call delivers 2048 bytes and the next read fails; with n = 1 there
          // is no half to deliver, so it fails at once.
          if (n / 2 > 0) return real_.Read(fd, buf, n / 2);
          return Fail();
        default: return Fail();
      }
    }
    if (broken_.count(fd)) return Fail();
    return real_.Read(fd, buf, n);
  }
  ssize_t Write(int fd, const void* buf, size_t n) override {
    if (Hit("write")) {
      switch (plan_.fault) {
        // A short count is a success in POSIX; the caller has to write the rest itself.
        case Fault::kPartial: return real_.Write(fd, buf, std::max<size_t>(1, n / 2));
        case Fault::kErrorAfterBytes:
          broken_.insert(fd);
          if (n / 2 > 0) return real_.Write(fd, buf, n / 2);
          return Fail(ENOSPC);
        default: return Fail(ENOSPC);
      }
    }
    if (broken_.count(fd)) return Fail(ENOSPC);
    return real_.Write(fd, buf, n);
  }
  int Fstat(int fd, struct stat* st) override {
    return Hit("fstat") ? Fail() : real_.Fstat(fd, st);
  }
  int Stat(const char* path, struct stat* st) override {
    return Hit("stat") ? Fail() : real_.Stat(path, st);
  }
  int Fsync(int fd) override { return Hit("fsync") ? Fail() : real_.Fsync(fd); }
  int Fchmod(int fd, mode_t mode) override {
    return Hit("fchmod") ? Fail() : real_.Fchmod(fd, mode);
  }
  int Rename(const char* from, const char* to) override {
    return Hit("rename") ? Fail() : real_.Rename(from, to);
  }
  int RenameNoReplace(const char* from, const char* to) override {
    // Counted under the same name as Rename, so the Nth "rename" is the Nth of both kinds
    // together.
    return Hit("rename") ? Fail() : real_.RenameNoReplace(from, to);
  }
  int Flock(int fd, int operation) override {
    return Hit("flock") ? Fail() : real_.Flock(fd, operation);
  }
  int ReadFolder(const char* path, std::vector<std::string>* names) override {
    return Hit("readfolder") ? Fail() : real_.ReadFolder(path, names);
  }
  int Unlink(const char* path) override { return Hit("unlink") ? Fail() : real_.Unlink(path); }
  ssize_t Readlink(const char* path, char* buf, size_t n) override {
    return Hit("readlink") ? Fail() : real_.Readlink(path, buf, n);
  }

 private:
  bool Hit(const char* name) {
    if (!plan_.Hit(name)) return false;
    // _exit runs no destructors or exit handlers, so no cleanup in this process can tidy the
    // folder. The real call has not been made yet.
    if (plan_.fault == Fault::kExit) _exit(kKilledStatus);
    return true;
  }
  static int Fail(int error = EIO) {
    errno = error;
    return -1;
  }

  FaultPlan& plan_;
  qs::PosixCalls& real_ = qs::RealPosixCalls();
  std::set<int> broken_;
};

bool IsIndex(const char* path) {
  static const char kName[] = "/kysymys.lst";
  // m is 12, the length without the closing NUL. The slash is part of the match, so
  // "/x/kysymys.lst" fits and "/x/old-kysymys.lst" does not; n >= m keeps the pointer inside the
  // path.
  const size_t n = std::strlen(path), m = sizeof kName - 1;
  return n >= m && std::strcmp(path + n - m, kName) == 0;
}

class IndexReplaceCalls : public qs::PosixCalls {
 public:
  explicit IndexReplaceCalls(IndexReplaceFault fault) : fault_(fault) {}

  int Rename(const char* from, const char* to) override {
    if (fault_ != IndexReplaceFault::kMarkStays && IsIndex(to)) {
      // Only the old index goes; the file at `from` stays where it is, with the new content under
      // its own name.
      real_.Unlink(to);
      if (fault_ == IndexReplaceFault::kEndsInRename) _exit(kKilledStatus);
      return Fail(EIO);
    }
    const int r = real_.Rename(from, to);
    // Once set, a later rename that fails or goes elsewhere does not clear it.
    index_replaced_ = index_replaced_ || (r == 0 && IsIndex(to));
    return r;
  }
  // The file layer changes modes only through descriptors: the first mode
  // with a write bit after the index is replaced is the one it puts on it.
  int Fchmod(int fd, mode_t mode) override {
    // Read-only means no write bit for anyone: 0444 is, 0644 is not.
    const bool read_only = (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    if (fault_ == IndexReplaceFault::kMarkFails && read_only) return Fail(EPERM);
    if (fault_ == IndexReplaceFault::kMarkStays && !read_only && index_replaced_) {
      // Disarmed after one failure, so a second attempt to make the index writable goes through.
      index_replaced_ = false;
      return Fail(EPERM);
    }
    return real_.Fchmod(fd, mode);
  }

 private:
  static int Fail(int error) {
    errno = error;
    return -1;
  }
  IndexReplaceFault fault_;
  bool index_replaced_ = false;
  qs::PosixCalls& real_ = qs::RealPosixCalls();
};

class FolderFlushCalls : public qs::PosixCalls {
 public:
  int Open(const char* path, int flags, mode_t mode) override {
    const int fd = real_.Open(path, flags, mode);
    // O_DIRECTORY is what tells a folder's descriptor from a file's later, in Fsync.
    if (fd >= 0 && (flags & O_DIRECTORY)) folders_.insert(fd);
    return fd;
  }
  int Close(int fd) override {
    folders_.erase(fd);
    return real_.Close(fd);
  }
  int Rename(const char* from, const char* to) override {
    const int r = real_.Rename(from, to);
    armed_ = armed_ || (r == 0 && IsIndex(to));
    return r;
  }
  int Fsync(int fd) override {
    // Stays armed for the rest of the table's life, while ordinary files can still be flushed.
    if (armed_ && folders_.count(fd)) {
      errno = EIO;
      return -1;
    }
    return real_.Fsync(fd);
  }

 private:
  std::set<int> folders_;
  bool armed_ = false;
  qs::PosixCalls& real_ = qs::RealPosixCalls();
};

}  // namespace

std::unique_ptr<qs::FileSystem> MakeFolderFlushFailingFileSystem() {
  return std::make_unique<FileSystemOver<FolderFlushCalls>>(qs::MakePosixFileSystem);
}

std::unique_ptr<qs::FileSystem> MakeFaultyFileSystem(FaultPlan& plan) {
  // The plan is passed on by reference, so the caller reads the count and the operation at the
  // fault from its own object.
  return std::make_unique<FileSystemOver<FaultyPosixCalls>>(qs::MakePosixFileSystem, plan);
}

std::unique_ptr<qs::FileSystem> MakeIndexReplaceFaultFileSystem(IndexReplaceFault fault) {
  return std::make_unique<FileSystemOver<IndexReplaceCalls>>(qs::MakePosixFileSystem, fault);
}

const std::vector<FaultCase>& FaultCases() {
  // Each name must equal a string given to Hit above, or the case would run without any fault.
  static const std::vector<FaultCase> cases = {
      {"open", Fault::kError},    {"fstat", Fault::kError},
      {"read", Fault::kError},    {"read", Fault::kErrorAfterBytes},
      {"read", Fault::kZeroRead}, {"read", Fault::kPartial},
      {"write", Fault::kError},   {"write", Fault::kErrorAfterBytes},
      {"write", Fault::kPartial}, {"fsync", Fault::kError},
      {"close", Fault::kError},   {"fchmod", Fault::kError},
      {"rename", Fault::kError},  {"unlink", Fault::kError},
      {"stat", Fault::kError},    {"readfolder", Fault::kError},
  };
  return cases;
}

int RunSelf(const std::vector<std::string>& args) {
  // The link is resolved in the child, which at that point is still this same program.
  std::vector<std::string> all = {"/proc/self/exe"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of `all`, which must not change until the child is
  // started.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  // A child ended by a signal gives -1, so it cannot pass for a completed run or for
  // kKilledStatus.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testing_support
