// Win32 file layer: the product's. Names go to the ANSI file API unchanged.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#define STRICT
#include <windows.h>

#include <atomic>
#include <new>
#include <stdexcept>

#include "question_store/file_system.h"

namespace qs {
namespace {

class UniqueHandle {
 public:
  explicit UniqueHandle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  UniqueHandle(UniqueHandle&& other) noexcept : h_(other.h_) { other.h_ = INVALID_HANDLE_VALUE; }
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      reset();
      h_ = other.h_;
      other.h_ = INVALID_HANDLE_VALUE;
    }
    return *this;
  }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }
  // Closes now; false when the close itself failed.
  bool reset() {
    bool ok = true;
    if (valid()) ok = CloseHandle(h_) != 0;
    h_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE h_;
};

std::string TempNameFor(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  const size_t cut = target.find_last_of("\\/:");
  const std::string dir = cut == std::string::npos ? std::string() : target.substr(0, cut + 1);
  return dir + "~upd" + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(counter++) + ".tmp";
}

bool WriteAll(HANDLE h, const char* p, size_t n) {
  while (n > 0) {
    const DWORD chunk = n > (1u << 26) ? (1u << 26) : static_cast<DWORD>(n);
    DWORD written = 0;
    if (!WriteFile(h, p, chunk, &written, /*lpOverlapped=*/nullptr) || written == 0) return false;
    p += written;
    n -= written;
  }
  return true;
}

bool IsTransient(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
         error == ERROR_LOCK_VIOLATION;
}

// Puts the finished temporary file in the target's place. ReplaceFile keeps
// the target's attributes and security; a virus scanner that has just opened
// one of the files makes it fail for a moment, hence the few retries.
bool ReplaceTarget(const std::string& temp, const std::string& target, bool target_exists) {
  for (int attempt = 0;; ++attempt) {
    if (target_exists) {
      if (ReplaceFileA(target.c_str(), temp.c_str(), /*lpBackupFileName=*/nullptr,
                       REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
        return true;
    }
    const DWORD replace_error = GetLastError();
    if (MoveFileExA(temp.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return true;
    const DWORD move_error = GetLastError();
    if (attempt >= 4 || !(IsTransient(move_error) || IsTransient(replace_error))) return false;
    Sleep(25);
  }
}

class Win32FileSystem : public FileSystem {
 public:
  IoResult ReadWhole(const std::string& path, std::string* bytes) override {
    UniqueHandle h(CreateFileA(path.c_str(), GENERIC_READ,
                               FILE_SHARE_READ,  // others may read, not write
                               /*lpSecurityAttributes=*/nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, /*hTemplateFile=*/nullptr));
    if (!h.valid()) return IoResult::kOpenFailed;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h.get(), &size)) return IoResult::kOpenFailed;
    std::string data;
    try {
      if (static_cast<unsigned long long>(size.QuadPart) > data.max_size()) throw std::bad_alloc();
      data.resize(static_cast<size_t>(size.QuadPart));
    } catch (const std::length_error&) {
      throw std::bad_alloc();
    }
    size_t got = 0;
    while (got < data.size()) {
      const size_t left = data.size() - got;
      const DWORD chunk = left > (1u << 26) ? (1u << 26) : static_cast<DWORD>(left);
      DWORD read = 0;
      if (!ReadFile(h.get(), data.data() + got, chunk, &read, /*lpOverlapped=*/nullptr) ||
          read == 0)
        break;  // use what was delivered
      got += read;
    }
    data.resize(got);
    bytes->swap(data);
    return IoResult::kOk;
  }

  IoResult WriteWhole(const std::string& path, const std::string& bytes) override {
    // A real exclusive open of an existing target shows every reason a create
    // would fail (read-only, held open elsewhere, a folder, no right) before
    // any temporary file exists.
    bool exists = false;
    {
      UniqueHandle probe(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                     /*dwShareMode=*/0,  // exclusive, as the write will be
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (probe.valid()) {
        exists = true;
      } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
        return IoResult::kCreateFailed;
      }
    }
    std::string temp;
    UniqueHandle h;
    for (int attempt = 0; attempt < 100 && !h.valid(); ++attempt) {
      temp = TempNameFor(path);
      h = UniqueHandle(CreateFileA(temp.c_str(), GENERIC_WRITE,
                                   /*dwShareMode=*/0,  // exclusive
                                   nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!h.valid() && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (!h.valid()) return IoResult::kCreateFailed;
    const bool written = WriteAll(h.get(), bytes.data(), bytes.size()) && FlushFileBuffers(h.get());
    if (!h.reset() || !written) {
      DeleteFileA(temp.c_str());
      return IoResult::kShortWrite;
    }
    if (!ReplaceTarget(temp, path, exists)) {
      DeleteFileA(temp.c_str());
      return IoResult::kCreateFailed;
    }
    return IoResult::kOk;
  }

  bool IsFile(const std::string& path) override {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  }

  void Delete(const std::string& path) override { DeleteFileA(path.c_str()); }

  std::string ExecutablePath() override {
    std::string buf(MAX_PATH + 1, '\0');
    for (;;) {
      const DWORD n = GetModuleFileNameA(/*hModule=*/nullptr, buf.data(), static_cast<DWORD>(buf.size()));
      if (n == 0) return std::string();
      if (n < buf.size()) {
        buf.resize(n);
        return buf;
      }
      buf.resize(buf.size() * 2);
    }
  }

  const char* FolderSeparators() const override { return "\\:"; }
};

struct LeadBytes {
  bool table[256] = {};
  bool any = false;
  LeadBytes() {
    for (int c = 0x80; c < 256; ++c) {
      table[c] = IsDBCSLeadByte(static_cast<BYTE>(c)) != 0;
      any = any || table[c];
    }
  }
};

const LeadBytes& SystemLeadBytes() {
  static const LeadBytes lead_bytes;
  return lead_bytes;
}

}  // namespace

FileSystem& DefaultFileSystem() {
  static Win32FileSystem fs;
  return fs;
}

bool IsLeadByte(unsigned char c) { return SystemLeadBytes().table[c]; }
bool AnyLeadBytes() { return SystemLeadBytes().any; }

}  // namespace qs
