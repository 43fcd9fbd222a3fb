// POSIX file layer for native builds. "\" in a path is taken as "/", so the
// program's Windows-style relative names work unchanged.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <new>
#include <stdexcept>

#include "question_store/file_system.h"

namespace qs {
namespace {

std::string Native(const std::string& path) {
  std::string p = path;
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n > (1u << 30) ? (1u << 30) : n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

std::string TempNameFor(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  return dir + ".~upd" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
}

class PosixFileSystem : public FileSystem {
 public:
  ~PosixFileSystem() override { FlushPendingFolder(); }

  IoResult ReadWhole(const std::string& path, std::string* bytes) override {
    Fd fd(::open(Native(path).c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return IoResult::kOpenFailed;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) return IoResult::kOpenFailed;
    std::string data;
    try {
      data.resize(static_cast<size_t>(st.st_size));
    } catch (const std::length_error&) {
      throw std::bad_alloc();
    }
    size_t got = 0;
    while (got < data.size()) {
      ssize_t r = ::read(fd.get(), data.data() + got, data.size() - got);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;  // use what was delivered
      got += static_cast<size_t>(r);
    }
    data.resize(got);
    bytes->swap(data);
    return IoResult::kOk;
  }

  IoResult WriteWhole(const std::string& path, const std::string& bytes) override {
    const std::string target = Native(path);
    // Check what would stop a create before any temporary file exists.
    struct stat st;
    mode_t mode = 0666;
    if (::stat(target.c_str(), &st) == 0) {
      if (!S_ISREG(st.st_mode)) return IoResult::kCreateFailed;
      Fd probe(::open(target.c_str(), O_WRONLY | O_CLOEXEC));
      if (!probe.valid()) return IoResult::kCreateFailed;
      mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
      return IoResult::kCreateFailed;
    }
    std::string temp;
    int raw = -1;
    for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
      temp = TempNameFor(target);
      raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (raw < 0 && errno != EEXIST) break;
    }
    Fd fd(raw);
    if (!fd.valid()) return IoResult::kCreateFailed;
    if (mode != 0666) {
      ::fchmod(fd.get(), mode);
    } else {
      const mode_t mask = ::umask(0);
      ::umask(mask);
      ::fchmod(fd.get(), 0666 & ~mask);
    }
    const bool written = WriteAll(fd.get(), bytes.data(), bytes.size()) && ::fsync(fd.get()) == 0;
    if (::close(fd.release()) != 0 || !written) {
      ::unlink(temp.c_str());
      return IoResult::kShortWrite;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
      ::unlink(temp.c_str());
      return IoResult::kCreateFailed;
    }
    // The rename is made durable by one folder flush before the next delete
    // or the first write to another folder, not once per file.
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    if (folder != pending_folder_) FlushPendingFolder();
    pending_folder_ = folder;
    return IoResult::kOk;
  }

  bool IsFile(const std::string& path) override {
    struct stat st;
    return ::stat(Native(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }

  void Delete(const std::string& path) override {
    FlushPendingFolder();  // copies are durable before any source goes
    ::unlink(Native(path).c_str());
  }

  std::string ExecutablePath() override {
    std::string buf(PATH_MAX, '\0');
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n <= 0) return std::string();
    buf.resize(static_cast<size_t>(n));
    return buf;
  }

  const char* FolderSeparators() const override { return "/"; }

 private:
  void FlushPendingFolder() {
    if (pending_folder_.empty()) return;
    Fd dir(::open(pending_folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) ::fsync(dir.get());
    pending_folder_.clear();
  }

  std::string pending_folder_;
};

}  // namespace

FileSystem& DefaultFileSystem() {
  static PosixFileSystem fs;
  return fs;
}

bool IsLeadByte(unsigned char) { return false; }
bool AnyLeadBytes() { return false; }

}  // namespace qs
