// POSIX file layer for native builds. "\" in a path is taken as "/", so the
// program's Windows-style relative names work unchanged. Every system call
// goes through a PosixCalls table; the protocol over these primitives is
// file_protocol.cpp's.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>

#include "file_primitives.h"
#include "file_protocol.h"
#include "question_store/paths.h"
#include "question_store/posix_calls.h"

namespace qs {

int PosixCalls::Open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int PosixCalls::Close(int fd) { return ::close(fd); }
ssize_t PosixCalls::Read(int fd, void* buf, size_t n) { return ::read(fd, buf, n); }
ssize_t PosixCalls::Write(int fd, const void* buf, size_t n) { return ::write(fd, buf, n); }
int PosixCalls::Fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
int PosixCalls::Stat(const char* path, struct stat* st) { return ::stat(path, st); }
int PosixCalls::Fsync(int fd) { return ::fsync(fd); }
int PosixCalls::Fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int PosixCalls::Rename(const char* from, const char* to) { return ::rename(from, to); }
int PosixCalls::RenameNoReplace(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // Not supported by this file system: a hard link never replaces either.
  if (::link(from, to) != 0) return -1;
  ::unlink(from);
  return 0;
}
int PosixCalls::Flock(int fd, int operation) { return ::flock(fd, operation); }
int PosixCalls::ReadFolder(const char* path, std::vector<std::string>* names) {
  DIR* dir = ::opendir(path);
  if (!dir) return -1;
  errno = 0;
  while (const dirent* e = ::readdir(dir)) names->push_back(e->d_name);
  const int error = errno;
  ::closedir(dir);
  errno = error;
  return error ? -1 : 0;
}
int PosixCalls::Unlink(const char* path) { return ::unlink(path); }
ssize_t PosixCalls::Readlink(const char* path, char* buf, size_t n) {
  return ::readlink(path, buf, n);
}

int PosixCalls::Access(const char* path, int mode) { return ::access(path, mode); }
int PosixCalls::Statvfs(const char* path, struct statvfs* st) { return ::statvfs(path, st); }

PosixCalls& RealPosixCalls() {
  static PosixCalls calls;
  return calls;
}

std::unique_ptr<FileSystem> MakeSystemFileSystem() { return MakePosixFileSystem(RealPosixCalls()); }

namespace {

using Handle = FilePrimitives::Handle;
using Seen = FilePrimitives::Seen;

int Fd(Handle h) { return static_cast<int>(h); }

constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

// A path's bytes: each character its own byte (the native code page), one
// above U+00FF as UTF-8; "\\" as "/".
std::string Native(const std::wstring& path) {
  std::string p;
  for (wchar_t c : path) {
    if (c == L'\\') {
      p += '/';
    } else if (static_cast<unsigned long>(c) <= 0xFF) {
      p += static_cast<char>(c);
    } else {
      p += ToUtf8(std::wstring(1, c));
    }
  }
  return p;
}

// The protocol's reading of an errno.
unsigned BitsOfError(int error) {
  switch (error) {
    case ENOENT: return FilePrimitives::kNoFile | FilePrimitives::kNotThere;
    case ENOTDIR: return FilePrimitives::kNotThere;
    case EEXIST: return FilePrimitives::kTaken;
    default: return 0;
  }
}

// Names match byte for byte, as this system stores them.
bool SameNativeName(const std::wstring& a, const std::wstring& b) { return Native(a) == Native(b); }

constexpr Confinement::Rules kPosixRules = {L"\\/", L'/', SameNativeName,
                                            /*drops_trailing_dots_and_blanks=*/false};

class PosixPrimitives final : public FilePrimitives {
 public:
  explicit PosixPrimitives(PosixCalls& os) : os_(os) {}

  unsigned LastError() override { return BitsOfError(errno); }

  std::wstring FolderOf(const std::wstring& path) override {
    const std::wstring folder = qs::FolderOf(path, kSlashes);
    return folder.empty() ? L"./" : folder;
  }
  // No name is out of reach for its length alone.
  std::wstring Reachable(const std::wstring& name) override { return name; }
  // Nothing keeps a folder from being swapped for a link after the look:
  // each operation looks again.
  bool HoldsFolders() override { return false; }
  // A mode is written with the file it belongs to.
  bool MarksInFolder() override { return false; }

  Handle OpenToRead(const std::wstring& path) override {
    return os_.Open(Native(path).c_str(), O_RDONLY | O_CLOEXEC, 0);
  }
  // Open only to say where it is (links followed).
  Handle OpenToLook(const std::wstring& path) override {
    return os_.Open(Native(path).c_str(), O_PATH | O_CLOEXEC, 0);
  }
  Handle OpenToHold(const std::wstring& folder) override { return OpenToLook(folder); }
  Handle OpenToProbe(const std::wstring& path) override {
    const std::string target = Native(path);
    struct stat st;
    if (os_.Stat(target.c_str(), &st) != 0) return kNoHandle;
    if (!S_ISREG(st.st_mode)) {
      errno = EISDIR;
      return kNoHandle;
    }
    return os_.Open(target.c_str(), O_WRONLY | O_CLOEXEC, 0);
  }
  Handle OpenToFlush(const std::wstring& folder) override {
    return os_.Open(Native(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  }
  // A running writer holds its file's lock.
  Handle OpenUnlessHeld(const std::wstring& path) override {
    const int fd = os_.Open(Native(path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0 || os_.Flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    os_.Close(fd);
    return kNoHandle;
  }
  // A new file gets 0666 less the umask, as a plain create would, and is
  // locked while it is ours.
  Handle CreateHeld(const std::wstring& path) override {
    const int fd = os_.Open(Native(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) os_.Flock(fd, LOCK_EX | LOCK_NB);
    return fd;
  }
  bool Close(Handle h) override { return os_.Close(Fd(h)) == 0; }

  bool FinalPath(Handle h, std::wstring* final) override {
    std::string buf(PATH_MAX, '\0');
    const std::string self = "/proc/self/fd/" + std::to_string(h);
    const ssize_t n = os_.Readlink(self.c_str(), buf.data(), buf.size());
    if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return false;
    buf.resize(static_cast<size_t>(n));
    *final = FromCodePage(buf);
    return true;
  }
  bool SizeOf(Handle h, uint64_t* size) override {
    struct stat st;
    if (os_.Fstat(Fd(h), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    *size = static_cast<uint64_t>(st.st_size);
    return true;
  }
  bool NamesOf(Handle h, uint32_t* names) override {
    struct stat st;
    if (os_.Fstat(Fd(h), &st) != 0) return false;
    *names = S_ISDIR(st.st_mode) ? 1u : static_cast<uint32_t>(st.st_nlink);
    return true;
  }
  size_t Read(Handle h, char* buf, size_t n) override {
    ssize_t r;
    do r = os_.Read(Fd(h), buf, n);
    while (r < 0 && errno == EINTR);
    return r > 0 ? static_cast<size_t>(r) : 0;
  }
  size_t Write(Handle h, const char* buf, size_t n) override {
    ssize_t w;
    do w = os_.Write(Fd(h), buf, n);
    while (w < 0 && errno == EINTR);
    return w > 0 ? static_cast<size_t>(w) : 0;
  }
  bool Flush(Handle h) override { return os_.Fsync(Fd(h)) == 0; }
  // The mode carries over, but the owner may always write: a read-only
  // temporary file is taken for a kept copy, and a new one may yet be cut
  // short.
  bool MarksOf(Handle h, const std::wstring&, Marks* marks, bool* read_only) override {
    struct stat st;
    if (os_.Fstat(Fd(h), &st) != 0) return false;
    *marks = (st.st_mode & 07777) | S_IWUSR;
    *read_only = (st.st_mode & kWriteBits) == 0;
    return true;
  }

  // Locked as well: another process's sweep leaves it.
  bool HoldToMark(const std::wstring& name, Handle* held) override {
    const int fd = os_.Open(Native(name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd >= 0) os_.Flock(fd, LOCK_EX | LOCK_NB);
    *held = fd;
    return fd >= 0;
  }
  bool MarksOfNew(Handle held, Marks* marks) override {
    struct stat st;
    if (os_.Fstat(Fd(held), &st) != 0) return false;
    *marks = st.st_mode & 07777;
    return true;
  }
  // Read-only is a mode without any write bit.
  bool SetMarks(Handle held, const std::wstring&, Marks marks, bool read_only) override {
    return os_.Fchmod(Fd(held), read_only ? marks & ~kWriteBits : marks) == 0;
  }
  // The folder's mode, not the file's, decides a delete.
  void Unmark(const std::wstring&) override {}

  Seen Look(const std::wstring& path) override {
    struct stat st;
    if (os_.Stat(Native(path).c_str(), &st) != 0)
      return LastError() & kNotThere ? Seen::kNotThere : Seen::kUnknown;
    if (S_ISREG(st.st_mode)) return Seen::kFile;
    return S_ISDIR(st.st_mode) ? Seen::kFolder : Seen::kOther;
  }
  bool Rename(const std::wstring& from, const std::wstring& to, bool replace) override {
    const std::string f = Native(from), t = Native(to);
    return (replace ? os_.Rename(f.c_str(), t.c_str())
                    : os_.RenameNoReplace(f.c_str(), t.c_str())) == 0;
  }
  bool Unlink(const std::wstring& path) override { return os_.Unlink(Native(path).c_str()) == 0; }
  Listed List(const std::wstring& folder, const std::string& pattern,
              std::vector<Entry>* entries) override {
    const std::string native = Native(folder);
    std::vector<std::string> names;
    const bool whole = os_.ReadFolder(native.c_str(), &names) == 0;
    if (!whole && (LastError() & kNotThere)) return Listed::kNone;
    const std::string prefix = pattern.substr(0, pattern.find('*'));
    for (const std::string& name : names) {
      if (name.compare(0, prefix.size(), prefix) != 0) continue;
      Entry e;
      e.name = FromCodePage(name);
      // Opened, a link is not followed.
      const int fd = os_.Open((native + name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
      struct stat st;
      if (fd >= 0 && os_.Fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        e.plain = true;
        e.read_only = (st.st_mode & kWriteBits) == 0;
        e.held = os_.Flock(fd, LOCK_EX | LOCK_NB) != 0;
        e.time = static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000u +
                 static_cast<uint64_t>(st.st_mtim.tv_nsec);
        e.marks = (st.st_mode & 07777) | S_IWUSR;
      }
      if (fd >= 0) os_.Close(fd);
      entries->push_back(std::move(e));
    }
    return whole ? Listed::kWhole : Listed::kPart;
  }
  bool MayAddFile(const std::wstring& folder) override {
    return os_.Access(Native(folder).c_str(), W_OK | X_OK) == 0;
  }
  // A rename within a folder needs the folder to take changes.
  bool MayMove(const std::wstring& copy) override { return MayAddFile(FolderOf(copy)); }
  bool FreeSpace(const std::wstring& folder, uint64_t* free_bytes, uint64_t* unit) override {
    struct statvfs st;
    if (os_.Statvfs(Native(folder).c_str(), &st) != 0 || st.f_frsize == 0) return false;
    *free_bytes = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
    *unit = st.f_frsize;
    return true;
  }

  // No scanner holds a file for a moment here: a call is tried again at once.
  void Pause(unsigned) override {}

 private:
  PosixCalls& os_;
};

}  // namespace

std::unique_ptr<FileSystem> MakePosixFileSystem(PosixCalls& calls) {
  return std::make_unique<ProtocolFileSystem>(std::make_unique<PosixPrimitives>(calls),
                                              kPosixRules);
}

}  // namespace qs
