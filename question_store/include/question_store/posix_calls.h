// The system calls of the POSIX file layer. The layer reaches the OS only
// through this table, so a test can put in one that fails any call.
#pragma once

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "question_store/file_system.h"

namespace qs {

class PosixCalls {
 public:
  virtual ~PosixCalls() = default;
  virtual int Open(const char* path, int flags, mode_t mode);
  virtual int Close(int fd);
  virtual ssize_t Read(int fd, void* buf, size_t n);
  virtual ssize_t Write(int fd, const void* buf, size_t n);
  virtual int Fstat(int fd, struct stat* st);
  virtual int Stat(const char* path, struct stat* st);
  virtual int Fsync(int fd);
  virtual int Fchmod(int fd, mode_t mode);
  virtual int Rename(const char* from, const char* to);
  // rename() that fails with EEXIST when `to` exists (renameat2 with
  // RENAME_NOREPLACE, or link and unlink where that is not supported).
  virtual int RenameNoReplace(const char* from, const char* to);
  virtual int Flock(int fd, int operation);
  // The names in a folder (opendir, readdir, closedir); -1 and errno on failure.
  virtual int ReadFolder(const char* path, std::vector<std::string>* names);
  virtual int Unlink(const char* path);
  virtual ssize_t Readlink(const char* path, char* buf, size_t n);
  virtual int Access(const char* path, int mode);
  virtual int Statvfs(const char* path, struct statvfs* st);
};

// The calls as the OS makes them.
PosixCalls& RealPosixCalls();

// A file layer over `calls`, which must outlive it.
std::unique_ptr<FileSystem> MakePosixFileSystem(PosixCalls& calls);

}  // namespace qs
