// Win32 file layer: the product's. Names go to the ANSI file API unchanged.
// Every system call goes through a Win32Calls table.
#include <new>
#include <stdexcept>

#include "question_store/win32_calls.h"
#include "temp_names.h"

namespace qs {

HANDLE Win32Calls::CreateFileA(const char* name, DWORD access, DWORD share, DWORD disposition) {
  return ::CreateFileA(name, access, share, /*lpSecurityAttributes=*/nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, /*hTemplateFile=*/nullptr);
}
BOOL Win32Calls::CloseHandle(HANDLE h) { return ::CloseHandle(h); }
BOOL Win32Calls::GetFileSizeEx(HANDLE h, LARGE_INTEGER* size) { return ::GetFileSizeEx(h, size); }
BOOL Win32Calls::ReadFile(HANDLE h, void* buf, DWORD n, DWORD* read) {
  return ::ReadFile(h, buf, n, read, /*lpOverlapped=*/nullptr);
}
BOOL Win32Calls::WriteFile(HANDLE h, const void* buf, DWORD n, DWORD* written) {
  return ::WriteFile(h, buf, n, written, /*lpOverlapped=*/nullptr);
}
BOOL Win32Calls::FlushFileBuffers(HANDLE h) { return ::FlushFileBuffers(h); }
BOOL Win32Calls::ReplaceFileA(const char* replaced, const char* replacement, const char* backup) {
  return ::ReplaceFileA(replaced, replacement, backup, REPLACEFILE_IGNORE_MERGE_ERRORS,
                        /*lpExclude=*/nullptr, /*lpReserved=*/nullptr);
}
BOOL Win32Calls::MoveFileExA(const char* from, const char* to, DWORD flags) {
  return ::MoveFileExA(from, to, flags);
}
BOOL Win32Calls::DeleteFileA(const char* name) { return ::DeleteFileA(name); }
DWORD Win32Calls::GetFileAttributesA(const char* name) { return ::GetFileAttributesA(name); }
DWORD Win32Calls::GetModuleFileNameA(char* buf, DWORD n) {
  return ::GetModuleFileNameA(/*hModule=*/nullptr, buf, n);
}
void Win32Calls::Sleep(DWORD ms) { ::Sleep(ms); }

Win32Calls& RealWin32Calls() {
  static Win32Calls calls;
  return calls;
}

namespace {

constexpr int kReplaceTries = 5;
constexpr DWORD kRetryPauseMs = 25;
constexpr DWORD kMoveFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;

class UniqueHandle {
 public:
  UniqueHandle(Win32Calls& os, HANDLE h) : os_(os), h_(h) {}
  ~UniqueHandle() { Close(); }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }
  // Closes now; false when the close itself failed.
  bool Close() {
    bool ok = true;
    if (valid()) ok = os_.CloseHandle(h_) != 0;
    h_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  Win32Calls& os_;
  HANDLE h_;
};

bool IsTransient(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
         error == ERROR_LOCK_VIOLATION;
}

bool IsNotThere(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DIRECTORY:
      return true;
    default:
      return false;
  }
}

std::string FolderOfPath(const std::string& path) {
  const size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

enum class Presence { kAbsent, kPresent, kUnknown };

// Where the names stand after a failed replace.
enum class Settled {
  kOldInPlace,  // the target holds the old file, the temporary the new one
  kNewInPlace,  // the target holds the new file
  kStuck,       // neither could be put back; every complete copy is kept
};

class Win32FileSystem : public FileSystem {
 public:
  explicit Win32FileSystem(Win32Calls& os) : os_(os) {}

  IoResult ReadWhole(const std::string& path, std::string* bytes) override {
    UniqueHandle h(os_, os_.CreateFileA(path.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ,  // others may read, not write
                                        OPEN_EXISTING));
    if (!h.valid()) return IoResult::kOpenFailed;
    LARGE_INTEGER size;
    if (!os_.GetFileSizeEx(h.get(), &size)) return IoResult::kOpenFailed;
    std::string data;
    try {
      if (static_cast<unsigned long long>(size.QuadPart) > data.max_size()) throw std::bad_alloc();
      data.resize(static_cast<size_t>(size.QuadPart));
    } catch (const std::length_error&) {
      throw std::bad_alloc();
    }
    // Whole or not at all: an error or an early end part-way is a failed
    // read, never a shorter file.
    size_t got = 0;
    while (got < data.size()) {
      const size_t left = data.size() - got;
      const DWORD chunk = left > (1u << 26) ? (1u << 26) : static_cast<DWORD>(left);
      DWORD read = 0;
      if (!os_.ReadFile(h.get(), data.data() + got, chunk, &read) || read == 0)
        return IoResult::kOpenFailed;
      got += read;
    }
    bytes->swap(data);
    return IoResult::kOk;
  }

  IoResult WriteWhole(const std::string& path, const std::string& bytes) override {
    // A real exclusive open of an existing target shows every reason a create
    // would fail (read-only, held open elsewhere, a folder, no right) before
    // any temporary file exists.
    bool exists = false;
    {
      UniqueHandle probe(os_, os_.CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                              /*share=*/0,  // exclusive, as the write will be
                                              OPEN_EXISTING));
      if (probe.valid())
        exists = true;
      else if (GetLastError() != ERROR_FILE_NOT_FOUND)
        return IoResult::kCreateFailed;
    }
    const std::string folder = FolderOfPath(path);
    std::string temp;
    HANDLE raw = INVALID_HANDLE_VALUE;
    for (unsigned n = 0; n < kTempNameTries && raw == INVALID_HANDLE_VALUE; ++n) {
      temp = folder + TempName(n);
      raw = os_.CreateFileA(temp.c_str(), GENERIC_WRITE, /*share=*/0, CREATE_NEW);
      if (raw == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS &&
          GetLastError() != ERROR_ALREADY_EXISTS)
        break;
    }
    UniqueHandle h(os_, raw);
    if (!h.valid()) return IoResult::kCreateFailed;
    const bool written = WriteAll(h.get(), bytes.data(), bytes.size()) && os_.FlushFileBuffers(h.get());
    if (!h.Close() || !written) {
      RemoveOwn(temp);
      return IoResult::kShortWrite;
    }
    return exists ? Replace(temp, path, folder) : MoveIntoPlace(temp, path);
  }

  bool IsFile(const std::string& path) override {
    const DWORD attributes = os_.GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    // Only a name that is not there is absent; when the test itself fails
    // the read that follows reports it, rather than an index being made anew
    // over one that may exist.
    return !IsNotThere(GetLastError());
  }

  void Delete(const std::string& path) override { os_.DeleteFileA(path.c_str()); }

  std::string ExecutablePath() override {
    std::string buf(MAX_PATH + 1, '\0');
    for (;;) {
      const DWORD n = os_.GetModuleFileNameA(buf.data(), static_cast<DWORD>(buf.size()));
      if (n == 0) return std::string();
      if (n < buf.size()) {
        buf.resize(n);
        return buf;
      }
      buf.resize(buf.size() * 2);
    }
  }

  const char* FolderSeparators() const override { return "\\:"; }

 private:
  bool WriteAll(HANDLE h, const char* p, size_t n) {
    while (n > 0) {
      const DWORD chunk = n > (1u << 26) ? (1u << 26) : static_cast<DWORD>(n);
      DWORD written = 0;
      if (!os_.WriteFile(h, p, chunk, &written) || written == 0) return false;
      p += written;
      n -= written;
    }
    return true;
  }

  Presence PresenceOf(const std::string& name) {
    if (os_.GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES) return Presence::kPresent;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Presence::kAbsent
                                                                          : Presence::kUnknown;
  }

  // Removes a temporary or backup file of our own; a virus scanner that has
  // just opened it makes a delete fail for a moment.
  void RemoveOwn(const std::string& name) {
    for (int attempt = 0;; ++attempt) {
      if (os_.DeleteFileA(name.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND) return;
      if (attempt + 1 >= kReplaceTries) return;
      os_.Sleep(kRetryPauseMs);
    }
  }

  // No target yet: a rename puts the new file in place, or nothing happens.
  IoResult MoveIntoPlace(const std::string& temp, const std::string& target) {
    for (int attempt = 0;; ++attempt) {
      if (os_.MoveFileExA(temp.c_str(), target.c_str(), kMoveFlags)) return IoResult::kOk;
      if (attempt + 1 >= kReplaceTries || !IsTransient(GetLastError())) break;
      os_.Sleep(kRetryPauseMs);
    }
    RemoveOwn(temp);
    return IoResult::kCreateFailed;
  }

  // ReplaceFile keeps the target's attributes and security. It is given a
  // backup name, so that whatever state a failure leaves can be put back: its
  // documented failures leave the names as they were (1175, and 1176 with a
  // backup), or the old file under the backup name (1177).
  IoResult Replace(const std::string& temp, const std::string& target, const std::string& folder) {
    for (int attempt = 0;; ++attempt) {
      const std::string backup = FreeName(folder, temp);
      if (backup.empty()) break;
      if (os_.ReplaceFileA(target.c_str(), temp.c_str(), backup.c_str())) {
        RemoveOwn(backup);
        return IoResult::kOk;
      }
      const DWORD replace_error = GetLastError();
      switch (Settle(temp, target, backup)) {
        case Settled::kNewInPlace:
          return IoResult::kOk;
        case Settled::kStuck:
          return IoResult::kCreateFailed;
        case Settled::kOldInPlace:
          break;
      }
      // Where ReplaceFile cannot work, a rename that replaces atomically can.
      if (os_.MoveFileExA(temp.c_str(), target.c_str(), kMoveFlags)) return IoResult::kOk;
      const DWORD move_error = GetLastError();
      if (attempt + 1 >= kReplaceTries || !(IsTransient(replace_error) || IsTransient(move_error)))
        break;
      os_.Sleep(kRetryPauseMs);
    }
    RemoveOwn(temp);  // the target still holds the whole old file
    return IoResult::kCreateFailed;
  }

  // Puts the names in order after a failed ReplaceFile, judged by what is
  // there rather than by the error code alone.
  Settled Settle(const std::string& temp, const std::string& target, const std::string& backup) {
    Presence t = PresenceOf(target);
    const Presence b = PresenceOf(backup);
    if (t == Presence::kAbsent && b == Presence::kPresent &&
        os_.MoveFileExA(backup.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH))
      t = Presence::kPresent;  // the old file is back
    const Presence r = PresenceOf(temp);
    if (t == Presence::kPresent) {
      // ReplaceFile never writes into the files: a target with the
      // temporary file gone is the new file, otherwise the old one.
      if (PresenceOf(backup) != Presence::kAbsent) RemoveOwn(backup);
      return r == Presence::kAbsent ? Settled::kNewInPlace : Settled::kOldInPlace;
    }
    if (t == Presence::kAbsent && r == Presence::kPresent &&
        os_.MoveFileExA(temp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
      if (PresenceOf(backup) != Presence::kAbsent) RemoveOwn(backup);
      return Settled::kNewInPlace;
    }
    // The old file under the backup name, or the new one under the temporary
    // name, may be the only complete copy left: both stay.
    return Settled::kStuck;
  }

  // A name in the folder that nothing has, other than `taken`.
  std::string FreeName(const std::string& folder, const std::string& taken) {
    for (unsigned n = 0; n < kTempNameTries; ++n) {
      std::string name = folder + TempName(n);
      if (name != taken && PresenceOf(name) == Presence::kAbsent) return name;
    }
    return std::string();
  }

  Win32Calls& os_;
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

std::unique_ptr<FileSystem> MakeWin32FileSystem(Win32Calls& calls) {
  return std::make_unique<Win32FileSystem>(calls);
}

FileSystem& DefaultFileSystem() {
  static Win32FileSystem fs(RealWin32Calls());
  return fs;
}

bool IsLeadByte(unsigned char c) { return SystemLeadBytes().table[c]; }
bool AnyLeadBytes() { return SystemLeadBytes().any; }

}  // namespace qs
