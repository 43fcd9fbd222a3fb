// Win32 file layer: the product's. Names go to the wide file API unchanged.
// Every system call goes through a Win32Calls table.
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "confinement.h"
#include "question_store/paths.h"
#include "question_store/progress.h"
#include "question_store/win32_calls.h"
#include "temp_names.h"

namespace qs {

HANDLE Win32Calls::CreateFileW(const wchar_t* name, DWORD access, DWORD share, DWORD disposition,
                               DWORD flags) {
  return ::CreateFileW(name, access, share, /*lpSecurityAttributes=*/nullptr, disposition, flags,
                       /*hTemplateFile=*/nullptr);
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
BOOL Win32Calls::MoveFileExW(const wchar_t* from, const wchar_t* to, DWORD flags) {
  return ::MoveFileExW(from, to, flags);
}
BOOL Win32Calls::DeleteFileW(const wchar_t* name) { return ::DeleteFileW(name); }
DWORD Win32Calls::GetFileAttributesW(const wchar_t* name) { return ::GetFileAttributesW(name); }
BOOL Win32Calls::SetFileAttributesW(const wchar_t* name, DWORD attributes) {
  return ::SetFileAttributesW(name, attributes);
}
HANDLE Win32Calls::FindFirstFileW(const wchar_t* pattern, WIN32_FIND_DATAW* found) {
  return ::FindFirstFileW(pattern, found);
}
BOOL Win32Calls::FindNextFileW(HANDLE find, WIN32_FIND_DATAW* found) {
  return ::FindNextFileW(find, found);
}
BOOL Win32Calls::FindClose(HANDLE find) { return ::FindClose(find); }
void Win32Calls::Sleep(DWORD ms) { ::Sleep(ms); }
BOOL Win32Calls::GetDiskFreeSpaceExW(const wchar_t* folder, ULARGE_INTEGER* available) {
  return ::GetDiskFreeSpaceExW(folder, available, /*lpTotalNumberOfBytes=*/nullptr,
                               /*lpTotalNumberOfFreeBytes=*/nullptr);
}
BOOL Win32Calls::GetVolumePathNameW(const wchar_t* name, wchar_t* root, DWORD n) {
  return ::GetVolumePathNameW(name, root, n);
}
BOOL Win32Calls::GetDiskFreeSpaceW(const wchar_t* root, DWORD* sectors_per_cluster,
                                   DWORD* bytes_per_sector) {
  DWORD free_clusters = 0;
  DWORD clusters = 0;
  return ::GetDiskFreeSpaceW(root, sectors_per_cluster, bytes_per_sector, &free_clusters,
                             &clusters);
}

DWORD Win32Calls::GetFinalPathNameByHandleW(HANDLE h, wchar_t* buf, DWORD n) {
  return ::GetFinalPathNameByHandleW(h, buf, n, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
}

Win32Calls& RealWin32Calls() {
  static Win32Calls calls;
  return calls;
}

namespace {

// Reads and writes go in pieces this large, so a run's progress is told
// between them even on a slow disk.
constexpr DWORD kChunk = 1u << 20;
constexpr int kTries = 5;
constexpr DWORD kRetryPauseMs = 25;
constexpr DWORD kMoveFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
// What a replaced file hands on to its successor.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

class FileHandle {
 public:
  FileHandle(Win32Calls& os, HANDLE h) : os_(os), h_(h) {}
  ~FileHandle() { Close(); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }
  void Reset(HANDLE h) {
    Close();
    h_ = h;
  }
  HANDLE Release() {
    const HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }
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

bool IsUnsupported(DWORD error) {
  return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ||
         error == ERROR_INVALID_PARAMETER || error == ERROR_ACCESS_DENIED;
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
    case ERROR_DIRECTORY: return true;
    default: return false;
  }
}

// Names of one folder's entries match as Windows matches them: every letter
// that has a case, in either case.
bool SameWindowsName(const std::wstring& a, const std::wstring& b) {
  return a.size() == b.size() &&
         ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), /*bIgnoreCase=*/TRUE) == CSTR_EQUAL;
}

constexpr Confinement::Rules kWindowsRules = {L"\\/", L'\\', SameWindowsName,
                                              /*drops_trailing_dots_and_blanks=*/true};
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

class Win32FileSystem : public FileSystem {
 public:
  explicit Win32FileSystem(Win32Calls& os)
      : os_(os), confinement_(kWindowsRules), root_(os, INVALID_HANDLE_VALUE) {}

  std::wstring Confine(const std::wstring& folder) override {
    held_.clear();
    root_.Close();
    std::wstring final;
    if (!folder.empty()) {
      // Held while confined: the folder cannot be renamed or removed, so
      // nothing takes its name meanwhile.
      root_.Reset(OpenToHold(folder));
      if (!root_.valid() || !FinalPath(root_.get(), &final)) final.clear();
    }
    return confinement_.Set(folder, final);
  }

  Placement PlaceOf(const std::wstring& path) override {
    if (!confinement_.active()) return Placement::kInPlace;
    if (!confinement_.Beneath(path)) return Placement::kElsewhere;
    // The longest part of the path that exists tells where it leads; the
    // folders on its way are held, as a write or delete there holds them.
    {
      FileHandle h(os_, os_.CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
      if (h.valid()) {
        std::wstring final;
        if (!FinalPath(h.get(), &final)) return Placement::kUnknown;
        return confinement_.Holds(path, final) ? Placement::kInPlace : Placement::kElsewhere;
      }
      if (!IsNotThere(GetLastError())) return Placement::kUnknown;
    }
    std::wstring place = path;
    for (;;) {
      while (!place.empty() && (place.back() == L'\\' || place.back() == L'/')) place.pop_back();
      place = FolderOf(place, L"\\/");
      if (place.size() < confinement_.folder().size()) return Placement::kInPlace;
      const Placement found = HoldPlace(place);
      if (found != Placement::kUnknown || !IsNotThere(GetLastError())) return found;
    }
  }

  IoResult ReadWhole(const std::wstring& path, std::string* bytes) override {
    FileHandle h(os_, os_.CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ,  // others may read, not write
                                      OPEN_EXISTING));
    if (!h.valid() || !InPlace(h.get(), path)) return IoResult::kOpenFailed;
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
      const DWORD chunk = left > kChunk ? kChunk : static_cast<DWORD>(left);
      DWORD read = 0;
      if (!os_.ReadFile(h.get(), data.data() + got, chunk, &read) || read == 0)
        return IoResult::kOpenFailed;
      got += read;
      if (progress_ != nullptr) progress_->StillWorking();
    }
    bytes->swap(data);
    return IoResult::kOk;
  }

  IoResult WriteWhole(const std::wstring& path, const std::string& bytes, WriteMode mode,
                      KeptCopy kept) override {
    const std::wstring folder = FolderOf(path, L"\\/:");
    if (!Hold(folder)) return IoResult::kCreateFailed;
    DWORD attributes = INVALID_FILE_ATTRIBUTES;  // none: no target yet
    if (ProbeTarget(path, mode, &attributes, /*size=*/nullptr) != IoResult::kOk)
      return IoResult::kCreateFailed;
    std::wstring temp;
    HANDLE raw = INVALID_HANDLE_VALUE;
    for (unsigned n = 0; n < kTempNameTries && raw == INVALID_HANDLE_VALUE; ++n) {
      temp = Reachable(folder + Widen(TempName(n, kept)));
      raw = os_.CreateFileW(temp.c_str(), GENERIC_WRITE, /*share=*/0, CREATE_NEW);
      if (raw == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS &&
          GetLastError() != ERROR_ALREADY_EXISTS)
        break;
    }
    // Made new in a folder held in place: no link can stand at its name.
    FileHandle h(os_, raw);
    if (!h.valid()) return IoResult::kCreateFailed;
    const bool written =
        WriteAll(h.get(), bytes.data(), bytes.size()) && os_.FlushFileBuffers(h.get());
    if (!h.Close() || !written) {
      RemoveOwn(temp);
      return IoResult::kShortWrite;
    }
    return MoveIntoPlace(temp, path, folder, attributes, mode, kept, bytes);
  }

  bool IsFile(const std::wstring& path) override {
    const DWORD attributes = os_.GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    // Only a name that is not there is absent; when the test itself fails
    // the read that follows reports it, rather than an index being made anew
    // over one that may exist.
    return !IsNotThere(GetLastError());
  }

  void Delete(const std::wstring& path) override {
    // Copies must be durable before any source goes; when a folder flush
    // fails the file is kept, and the flush is tried again at the next one.
    if (!FlushPendingFolders()) return;
    if (Hold(FolderOf(path, L"\\/:"))) DeleteInPlace(path);
  }

  IoResult ProbeWrite(const std::wstring& path, WriteMode mode, uint64_t* size) override {
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    *size = 0;
    const std::wstring folder = FolderOf(path, L"\\/:");
    if (!Hold(folder)) return IoResult::kCreateFailed;
    if (ProbeTarget(path, mode, &attributes, size) != IoResult::kOk) return IoResult::kCreateFailed;
    // The temporary file is made in the target's folder: it must be a folder
    // that lets this user add a file.
    const DWORD folder_attributes = os_.GetFileAttributesW(folder.c_str());
    if (folder_attributes == INVALID_FILE_ATTRIBUTES ||
        !(folder_attributes & FILE_ATTRIBUTE_DIRECTORY))
      return IoResult::kCreateFailed;
    FileHandle dir(os_, os_.CreateFileW(folder.c_str(), FILE_ADD_FILE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
    return dir.valid() ? IoResult::kOk : IoResult::kCreateFailed;
  }

  bool FreeSpace(const std::wstring& folder, uint64_t* free_bytes, uint64_t* unit) override {
    ULARGE_INTEGER available{};
    if (!os_.GetDiskFreeSpaceExW(folder.c_str(), &available)) return false;
    std::wstring root(MAX_PATH + 1, L'\0');
    DWORD sectors = 0;
    DWORD sector_bytes = 0;
    if (!os_.GetVolumePathNameW(folder.c_str(), root.data(), static_cast<DWORD>(root.size())) ||
        !os_.GetDiskFreeSpaceW(root.c_str(), &sectors, &sector_bytes) || sectors == 0 ||
        sector_bytes == 0)
      return false;
    *free_bytes = available.QuadPart;
    *unit = uint64_t{sectors} * sector_bytes;
    return true;
  }

  IoResult FindKeptCopy(const std::wstring& path, std::wstring* copy) override {
    const std::wstring folder = FolderOf(path, L"\\/:");
    copy->clear();
    if (!Hold(folder)) return IoResult::kCreateFailed;
    KeptFound newest;
    if (!NewestKeptCopy(folder, &newest)) return IoResult::kCreateFailed;
    if (newest.name.empty()) return IoResult::kOk;
    // The move never replaces, and needs the copy open for deleting, which
    // another program's open without delete sharing refuses.
    if (Present(path)) return IoResult::kCreateFailed;
    FileHandle moving(os_, os_.CreateFileW((folder + newest.name).c_str(), DELETE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           OPEN_EXISTING));
    if (!moving.valid()) return IoResult::kCreateFailed;
    *copy = folder + newest.name;
    return IoResult::kOk;
  }

  IoResult RestoreKept(const std::wstring& path) override {
    const std::wstring folder = FolderOf(path, L"\\/:");
    if (!Hold(folder)) return IoResult::kCreateFailed;
    KeptFound found;
    if (!NewestKeptCopy(folder, &found)) return IoResult::kCreateFailed;
    const std::wstring& newest = found.name;
    const DWORD newest_attributes = found.attributes;
    if (newest.empty()) return IoResult::kOk;
    // Without MOVEFILE_REPLACE_EXISTING: a file that is at the path by now
    // stays, and so does the kept copy.
    if (!Move(folder + newest, path, MOVEFILE_WRITE_THROUGH)) return IoResult::kCreateFailed;
    pending_folders_.insert(folder);
    // Read-only only marked it as kept; what the old file handed on stays.
    const DWORD handed_on = newest_attributes & kKeptAttributes;
    if (!os_.SetFileAttributesW(path.c_str(), handed_on ? handed_on : FILE_ATTRIBUTE_NORMAL))
      return IoResult::kCreateFailed;
    return IoResult::kOk;
  }

  void RemoveLeftovers(const std::wstring& folder, const std::wstring& restorable_target) override {
    if (!Hold(folder)) return;
    WIN32_FIND_DATAW found;
    // Both kinds of temporary names.
    const HANDLE find = os_.FindFirstFileW((folder + L"~*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    std::optional<bool> target_there;  // looked at once, when first needed
    do {
      // A kept only copy is read-only; a writer that is still running holds
      // its file without delete sharing, so the delete fails.
      constexpr DWORD kSkip = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY;
      if (!IsTempName(std::wstring_view(found.cFileName)) ||
          (found.dwFileAttributes & (kSkip | FILE_ATTRIBUTE_REPARSE_POINT)))
        continue;
      // While the target is missing, a restorable write's file may be its
      // only complete copy (one whose mark never reached the disk).
      if (IsTempName(std::wstring_view(found.cFileName), KeptCopy::kRestorable)) {
        if (!target_there) target_there = IsPlainFile(restorable_target);
        if (!*target_there) continue;
      }
      DeleteInPlace(folder + found.cFileName);
    } while (os_.FindNextFileW(find, &found));
    os_.FindClose(find);
  }

  IoResult FlushWritten() override {
    return FlushPendingFolders() ? IoResult::kOk : IoResult::kShortWrite;
  }

  void SetProgressHandler(ProgressReport* progress) override { progress_ = progress; }

 private:
  bool WriteAll(HANDLE h, const char* p, size_t n) {
    while (n > 0) {
      const DWORD chunk = n > kChunk ? kChunk : static_cast<DWORD>(n);
      DWORD written = 0;
      if (!os_.WriteFile(h, p, chunk, &written) || written == 0) return false;
      p += written;
      n -= written;
      if (progress_ != nullptr) progress_->StillWorking();
    }
    return true;
  }

  // A real exclusive open of an existing target shows every reason a create
  // would fail (read-only, held open elsewhere, a folder, no right) before
  // any temporary file exists. *attributes: the target's, unchanged when
  // none is there; *size (when given): its bytes.
  IoResult ProbeTarget(const std::wstring& path, WriteMode mode, DWORD* attributes,
                       uint64_t* size) {
    FileHandle probe(os_, os_.CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                          /*share=*/0,  // exclusive, as the write will be
                                          OPEN_EXISTING));
    if (!probe.valid()) {
      return GetLastError() == ERROR_FILE_NOT_FOUND ? IoResult::kOk : IoResult::kCreateFailed;
    }
    if (mode == WriteMode::kCreateNew || !InPlace(probe.get(), path))
      return IoResult::kCreateFailed;
    *attributes = os_.GetFileAttributesW(path.c_str());
    if (*attributes == INVALID_FILE_ATTRIBUTES) *attributes = FILE_ATTRIBUTE_NORMAL;
    // Windows opens a read-only file for writing for no one, and refuses to
    // rename over one; under Wine root may open it, and whether the rename
    // then fails depends on the version. Read-only stays read-only for all.
    if (*attributes & FILE_ATTRIBUTE_READONLY) return IoResult::kCreateFailed;
    LARGE_INTEGER bytes{};
    if (size != nullptr && os_.GetFileSizeEx(probe.get(), &bytes))
      *size = static_cast<uint64_t>(bytes.QuadPart);
    return IoResult::kOk;
  }

  // A temporary file's name is longer than a short target's: where it
  // passes the length that Windows opens without its long-path prefix
  // (MAX_PATH, less the final NUL), it is given in the prefixed form, so a
  // target within that length can always be written.
  static std::wstring Reachable(const std::wstring& path) {
    if (path.size() < MAX_PATH) return path;
    std::wstring full(path.size() + 1, L'\0');
    for (;;) {
      const DWORD n =
          ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
      if (n == 0) return path;
      if (n < full.size()) {
        full.resize(n);
        break;
      }
      full.resize(n);
    }
    if (full.compare(0, 4, L"\\\\?\\") == 0) return full;
    if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
  }

  // The full name of what `h` has open, links resolved.
  bool FinalPath(HANDLE h, std::wstring* final) {
    std::wstring buf(MAX_PATH + 1, L'\0');
    for (int tries = 0; tries < 4; ++tries) {
      const DWORD n = os_.GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()));
      if (n == 0) return false;
      if (n < buf.size()) {
        buf.resize(n);
        final->swap(buf);
        return true;
      }
      buf.resize(n + 1);
    }
    return false;
  }

  // True when what `h` has open is the place `path` names beneath the
  // confined folder; true when not confined.
  bool InPlace(HANDLE h, const std::wstring& path) {
    if (!confinement_.active()) return true;
    std::wstring final;
    return FinalPath(h, &final) && confinement_.Holds(path, final);
  }

  // The same for a file or folder looked at by name.
  bool IsInPlace(const std::wstring& path) {
    if (!confinement_.active()) return true;
    FileHandle h(os_, os_.CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS));
    return h.valid() && InPlace(h.get(), path);
  }

  // A folder open so that Windows lets no one rename or remove it (nor a
  // folder above it) while the handle is open: listing it is access that
  // others' delete must share.
  HANDLE OpenToHold(const std::wstring& folder) {
    return os_.CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS);
  }

  // Holds `folder` open, once it is seen where its name says, until the
  // confinement ends: Windows then lets no one rename or remove it, so no
  // link takes its place while the run works in it. kElsewhere when it is
  // not where its name says; kUnknown when it cannot be opened (the
  // system's error kept). Not confined: kInPlace, nothing held.
  Placement HoldPlace(const std::wstring& folder) {
    if (!confinement_.active() || held_.count(folder)) return Placement::kInPlace;
    FileHandle h(os_, OpenToHold(folder));
    if (!h.valid()) return Placement::kUnknown;
    if (!InPlace(h.get(), folder)) return Placement::kElsewhere;
    held_.emplace(folder, std::make_unique<FileHandle>(os_, h.Release()));
    return Placement::kInPlace;
  }

  bool Hold(const std::wstring& folder) { return HoldPlace(folder) == Placement::kInPlace; }

  // Deletes the file at `path` when it is there in place: a link that
  // leads elsewhere is left alone, and so is what it leads to.
  void DeleteInPlace(const std::wstring& path) {
    if (!confinement_.active()) {
      os_.DeleteFileW(path.c_str());
      return;
    }
    // Open while it is deleted: the name checked is the file deleted.
    FileHandle h(os_, os_.CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS));
    if (h.valid() && InPlace(h.get(), path)) os_.DeleteFileW(path.c_str());
  }

  struct KeptFound {
    std::wstring name;  // in the folder; empty: none
    DWORD attributes = 0;
  };

  // The newest (by last write) kept copy of restorable writes in `folder`;
  // false when the folder cannot be searched to its end.
  bool NewestKeptCopy(const std::wstring& folder, KeptFound* newest) {
    WIN32_FIND_DATAW found;
    const HANDLE find = os_.FindFirstFileW(
        (folder + Widen(TempNamePattern(KeptCopy::kRestorable))).c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      return IsNotThere(error) || error == ERROR_NO_MORE_FILES;
    }
    ULONGLONG newest_time = 0;
    do {
      // Only the layer makes a temporary file read-only, and only to keep it.
      const DWORD a = found.dwFileAttributes;
      const ULONGLONG time = (ULONGLONG{found.ftLastWriteTime.dwHighDateTime} << 32) |
                             found.ftLastWriteTime.dwLowDateTime;
      if (IsTempName(std::wstring_view(found.cFileName), KeptCopy::kRestorable) &&
          (a & FILE_ATTRIBUTE_READONLY) &&
          !(a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
          (newest->name.empty() || time > newest_time) && IsInPlace(folder + found.cFileName)) {
        newest->name = found.cFileName;
        newest->attributes = a;
        newest_time = time;
      }
    } while (os_.FindNextFileW(find, &found));
    // A search that ends early cannot tell that no newer copy is there.
    const bool searched = GetLastError() == ERROR_NO_MORE_FILES;
    os_.FindClose(find);
    return searched;
  }

  bool Present(const std::wstring& name) {
    return os_.GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  // True only when a file that is not a folder is seen at `name`.
  bool IsPlainFile(const std::wstring& name) {
    const DWORD attributes = os_.GetFileAttributesW(name.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  }

  // Removes a temporary file of our own; a virus scanner that has
  // just opened it makes a delete fail for a moment.
  void RemoveOwn(const std::wstring& name) {
    for (int attempt = 0;; ++attempt) {
      if (os_.DeleteFileW(name.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND) return;
      if (attempt + 1 >= kTries) return;
      os_.Sleep(kRetryPauseMs);
    }
  }

  // A read-only file cannot be deleted: the mark comes off first.
  void RemoveMarked(const std::wstring& name) {
    if (!IsInPlace(name)) return;
    os_.SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveOwn(name);
  }

  // A virus scanner that has just opened the file makes a move fail for a
  // moment: it is tried again briefly.
  bool Move(const std::wstring& from, const std::wstring& to, DWORD flags) {
    for (int attempt = 0;; ++attempt) {
      if (os_.MoveFileExW(from.c_str(), to.c_str(), flags)) return true;
      if (attempt + 1 >= kTries || !IsTransient(GetLastError())) return false;
      os_.Sleep(kRetryPauseMs);
    }
  }

  // A rename that replaces atomically (MoveFileEx without copying is one on
  // the same volume) puts the new file in place or leaves the target as it
  // was. ReplaceFile is not used: it moves the old file away from its name
  // first, and when the last rename then fails (seen under Wine on a disk
  // that refuses it) the old file is left under another name, the target
  // name empty. The old file's attributes are carried over.
  IoResult MoveIntoPlace(const std::wstring& temp, const std::wstring& target,
                         const std::wstring& folder, DWORD attributes, WriteMode mode,
                         KeptCopy kept, const std::string& bytes) {
    const DWORD handed_on =
        attributes == INVALID_FILE_ATTRIBUTES ? 0 : attributes & kKeptAttributes;
    const bool restorable = kept == KeptCopy::kRestorable;
    if (restorable) {
      // Whole, it is marked as kept before it takes the target's name, and
      // the mark is made durable: FAT removes the old entry and renames in
      // two folder updates, and a power cut may come between them.
      if (!os_.SetFileAttributesW(temp.c_str(), handed_on | FILE_ATTRIBUTE_READONLY) ||
          !FlushFolder(folder)) {
        RemoveMarked(temp);
        return IoResult::kCreateFailed;
      }
    } else if (handed_on) {
      os_.SetFileAttributesW(temp.c_str(), handed_on);
    }
    // Without MOVEFILE_REPLACE_EXISTING the move fails when a file has
    // appeared at the target since the probe.
    const DWORD flags = mode == WriteMode::kCreateNew ? MOVEFILE_WRITE_THROUGH : kMoveFlags;
    if (Move(temp, target, flags)) {
      pending_folders_.insert(folder);
      if (!restorable) return IoResult::kOk;
      // The mark comes off; what the old file handed on stays. When it
      // cannot, the new file stays in place, read-only, and the write fails.
      if (!os_.SetFileAttributesW(target.c_str(), handed_on ? handed_on : FILE_ATTRIBUTE_NORMAL))
        return IoResult::kCreateFailed;
      RemoveEarlierCopies(folder, bytes);
      return IoResult::kOk;
    }
    // A target that had a file and has none now leaves the temporary file
    // the only complete copy: it stays, read-only, so that no later run
    // takes it for a leftover.
    if (attributes != INVALID_FILE_ATTRIBUTES && !Present(target) && Present(temp)) {
      if (!restorable) os_.SetFileAttributesW(temp.c_str(), handed_on | FILE_ATTRIBUTE_READONLY);
      return IoResult::kCreateFailed;
    }
    if (restorable) {
      RemoveMarked(temp);
    } else {
      RemoveOwn(temp);
    }
    return IoResult::kCreateFailed;
  }

  // Once a restorable write's file (holding `written`) is in place, the
  // temporary files earlier such writes left in its folder are older: they
  // go once it is durable, a kept copy only when the new file holds every
  // name it holds (one whose place another program filled may hold names
  // nothing else has). A writer that is still running holds its file
  // without delete sharing, so the delete fails.
  void RemoveEarlierCopies(const std::wstring& folder, const std::string& written) {
    WIN32_FIND_DATAW found;
    const HANDLE find = os_.FindFirstFileW(
        (folder + Widen(TempNamePattern(KeptCopy::kRestorable))).c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    std::vector<std::pair<std::wstring, DWORD>> earlier;
    do {
      if (IsTempName(std::wstring_view(found.cFileName), KeptCopy::kRestorable) &&
          !(found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
          IsInPlace(folder + found.cFileName))
        earlier.emplace_back(folder + found.cFileName, found.dwFileAttributes);
    } while (os_.FindNextFileW(find, &found));
    os_.FindClose(find);
    if (earlier.empty() || !FlushPendingFolders()) return;
    for (const auto& [name, attributes] : earlier) {
      if (attributes & FILE_ATTRIBUTE_READONLY) {
        std::string copy;
        if (ReadWhole(name, &copy) == IoResult::kOk && NamesAllIn(copy, written))
          RemoveMarked(name);
      } else {
        DeleteInPlace(name);
      }
    }
  }

  // Makes the entries of a folder durable. NTFS journals them; on FAT32 and
  // exFAT a flush of the folder's handle writes them (it needs write access
  // to the folder, no administrator rights). A file system that cannot
  // flush a folder handle at all says so, and has nothing more to offer.
  bool FlushFolder(const std::wstring& folder) {
    FileHandle dir(
        os_, os_.CreateFileW(folder.c_str(), GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS));  // opens a folder
    if (!dir.valid()) return IsNotThere(GetLastError()) || IsUnsupported(GetLastError());
    return os_.FlushFileBuffers(dir.get()) || IsUnsupported(GetLastError());
  }

  // Makes the renames into each folder written since the last delete
  // durable.
  bool FlushPendingFolders() {
    for (auto it = pending_folders_.begin(); it != pending_folders_.end();) {
      if (!FlushFolder(*it)) return false;
      it = pending_folders_.erase(it);
    }
    return true;
  }

  Win32Calls& os_;
  Confinement confinement_;
  FileHandle root_;                                           // the confined folder, held
  std::map<std::wstring, std::unique_ptr<FileHandle>> held_;  // folders seen in place, held
  std::set<std::wstring> pending_folders_;
  ProgressReport* progress_ = nullptr;
};

}  // namespace

std::unique_ptr<FileSystem> MakeWin32FileSystem(Win32Calls& calls) {
  return std::make_unique<Win32FileSystem>(calls);
}

// Never destroyed: no file work runs at the program's end, where a failure
// could not be reported (the run flushes what it wrote itself).
FileSystem& DefaultFileSystem() {
  static Win32FileSystem* const fs = new Win32FileSystem(RealWin32Calls());
  return *fs;
}

}  // namespace qs
