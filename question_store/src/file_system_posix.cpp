// POSIX file layer for native builds. "\" in a path is taken as "/", so the
// program's Windows-style relative names work unchanged. Every system call
// goes through a PosixCalls table.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>

#include "confinement.h"
#include "question_store/paths.h"
#include "question_store/posix_calls.h"
#include "question_store/progress.h"
#include "temp_names.h"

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

namespace {

// Reads and writes go in pieces this large, so a run's progress is told
// between them even on a slow disk.
constexpr size_t kChunk = size_t{1} << 20;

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

std::string FolderOfPath(const std::string& native) {
  const size_t cut = native.rfind('/');
  return cut == std::string::npos ? "./" : native.substr(0, cut + 1);
}

class FileDescriptor {
 public:
  FileDescriptor(PosixCalls& os, int fd) : os_(os), fd_(fd) {}
  ~FileDescriptor() { Close(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now; false when the close itself failed.
  bool Close() {
    bool ok = true;
    if (fd_ >= 0) ok = os_.Close(fd_) == 0;
    fd_ = -1;
    return ok;
  }

 private:
  PosixCalls& os_;
  int fd_;
};

// Names match byte for byte, as this system stores them.
bool SameNativeName(const std::wstring& a, const std::wstring& b) { return Native(a) == Native(b); }

constexpr Confinement::Rules kPosixRules = {L"\\/", L'/', SameNativeName,
                                            /*drops_trailing_dots_and_blanks=*/false};

class PosixFileSystem : public FileSystem {
 public:
  explicit PosixFileSystem(PosixCalls& os) : os_(os), confinement_(kPosixRules) {}

  std::wstring Confine(const std::wstring& folder) override {
    std::wstring final;
    if (!folder.empty()) {
      FileDescriptor root(os_, OpenPlace(Native(folder)));
      if (!root.valid() || !FinalPath(root.get(), &final)) final.clear();
    }
    return confinement_.Set(folder, final);
  }

  Placement PlaceOf(const std::wstring& path) override {
    if (!confinement_.active()) return Placement::kInPlace;
    if (!confinement_.Beneath(path)) return Placement::kElsewhere;
    // The longest part of the path that exists tells where it leads.
    std::wstring place = path;
    for (;;) {
      FileDescriptor fd(os_, OpenPlace(Native(place)));
      if (fd.valid()) {
        std::wstring final;
        if (!FinalPath(fd.get(), &final)) return Placement::kUnknown;
        return confinement_.Holds(place, final) ? Placement::kInPlace : Placement::kElsewhere;
      }
      if (errno != ENOENT && errno != ENOTDIR) return Placement::kUnknown;
      while (!place.empty() && (place.back() == L'\\' || place.back() == L'/')) place.pop_back();
      place = FolderOf(place, L"\\/");
      if (place.size() < confinement_.folder().size()) return Placement::kInPlace;
    }
  }

  IoResult ReadWhole(const std::wstring& path, std::string* bytes) override {
    FileDescriptor fd(os_, os_.Open(Native(path).c_str(), O_RDONLY | O_CLOEXEC, 0));
    if (!fd.valid() || !InPlace(fd.get(), path)) return IoResult::kOpenFailed;
    return ReadOpen(fd.get(), bytes);
  }

  IoResult WriteWhole(const std::wstring& path, const std::string& bytes, WriteMode mode,
                      KeptCopy kept) override {
    const std::string target = Native(path);
    const std::string folder = FolderOfPath(target);
    if (!FolderInPlace(FolderOf(path, L"\\/"))) return IoResult::kCreateFailed;
    struct stat st;
    bool exists = false;
    if (ProbeTarget(path, mode, &st, &exists) != IoResult::kOk) return IoResult::kCreateFailed;
    std::string temp;
    std::wstring wide_temp;
    int raw = -1;
    for (unsigned n = 0; n < kTempNameTries && raw < 0; ++n) {
      temp = folder + TempName(n, kept);
      wide_temp = FolderOf(path, L"\\/") + Widen(TempName(n, kept));
      // A new file gets 0666 less the umask, as a plain create would.
      raw = os_.Open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (raw < 0 && errno != EEXIST) break;
    }
    FileDescriptor fd(os_, raw);
    if (!fd.valid()) return IoResult::kCreateFailed;
    if (!InPlace(fd.get(), wide_temp)) {
      fd.Close();
      RemoveOwn(temp);
      return IoResult::kCreateFailed;
    }
    // Held while the file is ours: RemoveLeftovers of another process skips it.
    os_.Flock(fd.get(), LOCK_EX | LOCK_NB);
    // The old file's mode carries over, but the owner may always write: a
    // read-only temporary file is taken for a kept copy, and this one may yet
    // be cut short. (Only root gets here with a read-only target.)
    bool written = !exists || os_.Fchmod(fd.get(), (st.st_mode & 07777) | S_IWUSR) == 0;
    written = written && WriteAll(fd.get(), bytes.data(), bytes.size()) && os_.Fsync(fd.get()) == 0;
    if (!fd.Close() || !written) {
      RemoveOwn(temp);
      return IoResult::kShortWrite;
    }
    // Whole, a restorable write's file is marked as kept before it takes the
    // target's name, and the mark is made durable, as on Windows. Held open
    // (and locked) through the rename, the mark is taken off the file that
    // was moved.
    const bool restorable = kept == KeptCopy::kRestorable;
    FileDescriptor moved(
        os_, restorable ? os_.Open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0) : -1);
    if (moved.valid()) os_.Flock(moved.get(), LOCK_EX | LOCK_NB);
    struct stat own {};
    if (restorable && (!moved.valid() || os_.Fstat(moved.get(), &own) != 0 ||
                       os_.Fchmod(moved.get(), own.st_mode & 07777 & ~kWriteBits) != 0 ||
                       os_.Fsync(moved.get()) != 0)) {
      RemoveOwn(temp);
      return IoResult::kCreateFailed;
    }
    const int renamed = mode == WriteMode::kCreateNew
                            ? os_.RenameNoReplace(temp.c_str(), target.c_str())
                            : os_.Rename(temp.c_str(), target.c_str());
    if (renamed != 0) {
      // rename() replaces atomically, but a file system that does not (a
      // network share, FUSE) may have lost the old file: then a restorable
      // write's file is the only complete copy and stays, marked.
      if (restorable && exists && !IsThere(target) && IsThere(temp)) return IoResult::kCreateFailed;
      RemoveOwn(temp);
      return IoResult::kCreateFailed;
    }
    // The rename becomes durable with one folder flush before the next
    // delete, not once per file.
    pending_folders_.insert(folder);
    if (!restorable) return IoResult::kOk;
    // When the mark cannot come off, the new file stays in place, read-only,
    // and the write fails.
    if (os_.Fchmod(moved.get(), own.st_mode & 07777) != 0) return IoResult::kCreateFailed;
    RemoveEarlierCopies(folder, bytes);
    return IoResult::kOk;
  }

  bool IsFile(const std::wstring& path) override {
    struct stat st;
    if (os_.Stat(Native(path).c_str(), &st) == 0) return S_ISREG(st.st_mode);
    // Only a name that is not there is absent; when the test itself fails
    // the read that follows reports it, rather than an index being made anew
    // over one that may exist.
    return errno != ENOENT && errno != ENOTDIR;
  }

  void Delete(const std::wstring& path) override {
    // Copies must be durable before any source goes; when a folder flush
    // fails the file is kept, and the flush is tried again at the next one.
    if (!FlushPendingFolders()) return;
    const std::string native = Native(path);
    if (!confinement_.active()) {
      os_.Unlink(native.c_str());
      return;
    }
    // A link is removed itself, never what it leads to; but one that leads
    // elsewhere is left alone, as a run leaves what lies there. (Natively
    // nothing keeps a folder from being swapped after the look; the Windows
    // layer holds it.)
    const std::wstring folder = FolderOf(path, L"\\/");
    if (!FolderInPlace(folder)) return;
    FileDescriptor fd(os_, OpenPlace(native));
    if (!fd.valid() || !InPlace(fd.get(), path)) return;
    os_.Unlink(native.c_str());
  }

  IoResult ProbeWrite(const std::wstring& path, WriteMode mode, uint64_t* size) override {
    const std::string target = Native(path);
    struct stat st;
    bool exists = false;
    *size = 0;
    // The temporary file is made in the target's folder.
    const std::string folder = FolderOfPath(target);
    if (!FolderInPlace(FolderOf(path, L"\\/"))) return IoResult::kCreateFailed;
    if (ProbeTarget(path, mode, &st, &exists) != IoResult::kOk) return IoResult::kCreateFailed;
    if (exists) *size = static_cast<uint64_t>(st.st_size);
    struct stat folder_st;
    if (os_.Stat(folder.c_str(), &folder_st) != 0 || !S_ISDIR(folder_st.st_mode) ||
        os_.Access(folder.c_str(), W_OK | X_OK) != 0)
      return IoResult::kCreateFailed;
    return IoResult::kOk;
  }

  bool FreeSpace(const std::wstring& folder, uint64_t* free_bytes, uint64_t* unit) override {
    struct statvfs st;
    if (os_.Statvfs(Native(folder).c_str(), &st) != 0 || st.f_frsize == 0) return false;
    *free_bytes = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
    *unit = st.f_frsize;
    return true;
  }

  IoResult FindKeptCopy(const std::wstring& path, std::wstring* copy) override {
    const std::string folder = FolderOfPath(Native(path));
    copy->clear();
    if (!FolderInPlace(FolderOf(path, L"\\/"))) return IoResult::kCreateFailed;
    std::string newest;
    struct stat st;
    if (!NewestKeptCopy(folder, &newest, &st)) return IoResult::kCreateFailed;
    if (newest.empty()) return IoResult::kOk;
    // The move never replaces, and renames in the folder.
    if (IsThere(Native(path)) || os_.Access(folder.c_str(), W_OK | X_OK) != 0)
      return IoResult::kCreateFailed;
    *copy = FromCodePage(folder + newest);
    return IoResult::kOk;
  }

  IoResult RestoreKept(const std::wstring& path) override {
    const std::string target = Native(path);
    const std::string folder = FolderOfPath(target);
    if (!FolderInPlace(FolderOf(path, L"\\/"))) return IoResult::kCreateFailed;
    std::string newest;
    struct stat newest_st {};
    if (!NewestKeptCopy(folder, &newest, &newest_st)) return IoResult::kCreateFailed;
    if (newest.empty()) return IoResult::kOk;
    // Held open through the rename: the mode is changed on the file that
    // was moved.
    FileDescriptor fd(os_,
                      os_.Open((folder + newest).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0));
    if (!fd.valid()) return IoResult::kCreateFailed;
    // A file that is at the target by now stays, and so does the kept copy.
    if (os_.RenameNoReplace((folder + newest).c_str(), target.c_str()) != 0)
      return IoResult::kCreateFailed;
    pending_folders_.insert(folder);
    if (os_.Fchmod(fd.get(), (newest_st.st_mode & 07777) | S_IWUSR) != 0)
      return IoResult::kCreateFailed;
    return IoResult::kOk;
  }

  void RemoveLeftovers(const std::wstring& folder, const std::wstring& restorable_target) override {
    const std::string native = Native(folder);
    if (!FolderInPlace(folder)) return;
    std::vector<std::string> names;
    if (os_.ReadFolder(native.c_str(), &names) != 0) return;
    std::optional<bool> target_there;  // looked at once, when first needed
    for (const std::string& name : names) {
      if (!IsTempName(name)) continue;
      // While the target is missing, a restorable write's file may be its
      // only complete copy (one whose mark never reached the disk).
      if (IsTempName(name, KeptCopy::kRestorable)) {
        if (!target_there) target_there = IsPlainFile(Native(restorable_target));
        if (!*target_there) continue;
      }
      RemoveUnlessHeld(native + name, /*kept_too=*/false);
    }
  }

  IoResult FlushWritten() override {
    return FlushPendingFolders() ? IoResult::kOk : IoResult::kShortWrite;
  }

  void SetProgressHandler(ProgressReport* progress) override { progress_ = progress; }

 private:
  bool WriteAll(int fd, const char* p, size_t n) {
    while (n > 0) {
      const ssize_t w = os_.Write(fd, p, n > kChunk ? kChunk : n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      p += w;
      n -= static_cast<size_t>(w);
      if (progress_ != nullptr) progress_->StillWorking();
    }
    return true;
  }

  static constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

  // Reads the whole file open as `fd` into *bytes (ReadWhole's rule).
  IoResult ReadOpen(int fd, std::string* bytes) {
    struct stat st;
    if (os_.Fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) return IoResult::kOpenFailed;
    std::string data;
    try {
      data.resize(static_cast<size_t>(st.st_size));
    } catch (const std::length_error&) {
      throw std::bad_alloc();
    }
    // Whole or not at all: an error or an early end part-way is a failed
    // read, never a shorter file.
    size_t got = 0;
    while (got < data.size()) {
      const size_t left = data.size() - got;
      const ssize_t r = os_.Read(fd, data.data() + got, left > kChunk ? kChunk : left);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return IoResult::kOpenFailed;
      got += static_cast<size_t>(r);
      if (progress_ != nullptr) progress_->StillWorking();
    }
    bytes->swap(data);
    return IoResult::kOk;
  }

  // A file or folder open only to say where it is (links followed).
  int OpenPlace(const std::string& native) {
    return os_.Open(native.c_str(), O_PATH | O_CLOEXEC, 0);
  }

  // The full name of what `fd` has open, links resolved.
  bool FinalPath(int fd, std::wstring* final) {
    std::string buf(PATH_MAX, '\0');
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = os_.Readlink(self.c_str(), buf.data(), buf.size());
    if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return false;
    buf.resize(static_cast<size_t>(n));
    *final = FromCodePage(buf);
    return true;
  }

  // True when what `fd` has open is the place `path` names beneath the
  // confined folder; true when not confined.
  bool InPlace(int fd, const std::wstring& path) {
    if (!confinement_.active()) return true;
    std::wstring final;
    return FinalPath(fd, &final) && confinement_.Holds(path, final);
  }

  // True when the folder (ending with its separator) is where its name
  // says, or nothing is confined.
  bool FolderInPlace(const std::wstring& folder) {
    if (!confinement_.active()) return true;
    FileDescriptor fd(os_, OpenPlace(Native(folder)));
    return fd.valid() && InPlace(fd.get(), folder);
  }

  // What would stop a create before any temporary file exists: a target
  // that is not a plain file, is there for kCreateNew, or cannot be opened
  // for writing. *st and *exists: the target's.
  IoResult ProbeTarget(const std::wstring& path, WriteMode mode, struct stat* st, bool* exists) {
    const std::string target = Native(path);
    *exists = false;
    if (os_.Stat(target.c_str(), st) == 0) {
      if (!S_ISREG(st->st_mode) || mode == WriteMode::kCreateNew) return IoResult::kCreateFailed;
      FileDescriptor probe(os_, os_.Open(target.c_str(), O_WRONLY | O_CLOEXEC, 0));
      if (!probe.valid() || !InPlace(probe.get(), path)) return IoResult::kCreateFailed;
      *exists = true;
      return IoResult::kOk;
    }
    return errno == ENOENT ? IoResult::kOk : IoResult::kCreateFailed;
  }

  // The newest (by last change) kept copy of restorable writes in `folder`,
  // with its status; false when the folder cannot be read.
  bool NewestKeptCopy(const std::string& folder, std::string* newest, struct stat* newest_st) {
    newest->clear();
    std::vector<std::string> names;
    if (os_.ReadFolder(folder.c_str(), &names) != 0) return errno == ENOENT || errno == ENOTDIR;
    for (const std::string& name : names) {
      if (!IsTempName(name, KeptCopy::kRestorable)) continue;
      struct stat st;
      if (!KeptCopyAt(folder + name, &st)) continue;
      const bool newer = st.st_mtim.tv_sec != newest_st->st_mtim.tv_sec
                             ? st.st_mtim.tv_sec > newest_st->st_mtim.tv_sec
                             : st.st_mtim.tv_nsec > newest_st->st_mtim.tv_nsec;
      if (newest->empty() || newer) {
        *newest = name;
        *newest_st = st;
      }
    }
    return true;
  }

  // A temporary file kept as an only copy is read-only, as on Windows: no
  // one may write it.
  static bool IsKept(const struct stat& st) {
    return S_ISREG(st.st_mode) && (st.st_mode & kWriteBits) == 0;
  }

  // True when `path` is a kept copy that no running writer holds; *st is
  // its status.
  bool KeptCopyAt(const std::string& path, struct stat* st) {
    FileDescriptor fd(os_, os_.Open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0));
    return fd.valid() && os_.Fstat(fd.get(), st) == 0 && IsKept(*st) &&
           os_.Flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
  }

  bool IsThere(const std::string& path) {
    struct stat st;
    return os_.Stat(path.c_str(), &st) == 0 || errno != ENOENT;
  }

  // True only when a regular file is seen at `path`.
  bool IsPlainFile(const std::string& path) {
    struct stat st;
    return os_.Stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }

  // Removes the temporary file at `path` unless a running writer holds its
  // lock, or it is kept and `kept_too` is false, or kept and holding a name
  // that `written` (when given) lacks.
  void RemoveUnlessHeld(const std::string& path, bool kept_too,
                        const std::string* written = nullptr) {
    FileDescriptor fd(os_, os_.Open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0));
    struct stat st;
    if (!fd.valid() || os_.Fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        (IsKept(st) && !kept_too))
      return;
    // A kept copy goes only when `written` holds every name it holds.
    if (IsKept(st) && written != nullptr) {
      std::string copy;
      if (ReadOpen(fd.get(), &copy) != IoResult::kOk || !NamesAllIn(copy, *written)) return;
    }
    // A writer that is still running holds its lock.
    if (os_.Flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;
    os_.Unlink(path.c_str());
  }

  // Once a restorable write's file (holding `written`) is in place, the
  // temporary files earlier such writes left in its folder are older: they
  // go once it is durable, a kept copy only when the new file holds every
  // name it holds (one whose place another program filled may hold names
  // nothing else has).
  void RemoveEarlierCopies(const std::string& folder, const std::string& written) {
    std::vector<std::string> names;
    if (os_.ReadFolder(folder.c_str(), &names) != 0) return;
    std::vector<std::string> earlier;
    for (const std::string& name : names)
      if (IsTempName(name, KeptCopy::kRestorable)) earlier.push_back(folder + name);
    if (earlier.empty() || !FlushPendingFolders()) return;
    for (const std::string& path : earlier) RemoveUnlessHeld(path, /*kept_too=*/true, &written);
  }

  // Removes a temporary file of our own; a failure is tried again briefly.
  void RemoveOwn(const std::string& temp) {
    for (int attempt = 0; attempt < 3; ++attempt)
      if (os_.Unlink(temp.c_str()) == 0 || errno == ENOENT) return;
  }

  bool FlushPendingFolders() {
    for (auto it = pending_folders_.begin(); it != pending_folders_.end();) {
      FileDescriptor dir(os_, os_.Open(it->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
      // A folder that is gone holds nothing to keep.
      if (!dir.valid() && errno != ENOENT) return false;
      if (dir.valid() && os_.Fsync(dir.get()) != 0) return false;
      it = pending_folders_.erase(it);
    }
    return true;
  }

  PosixCalls& os_;
  Confinement confinement_;
  std::set<std::string> pending_folders_;
  ProgressReport* progress_ = nullptr;
};

}  // namespace

std::unique_ptr<FileSystem> MakePosixFileSystem(PosixCalls& calls) {
  return std::make_unique<PosixFileSystem>(calls);
}

// Never destroyed: no file work runs at the program's end, where a failure
// could not be reported (the run flushes what it wrote itself).
FileSystem& DefaultFileSystem() {
  static PosixFileSystem* const fs = new PosixFileSystem(RealPosixCalls());
  return *fs;
}

}  // namespace qs
