// Win32 file layer: the product's. Names go to the wide file API unchanged.
// Every system call goes through a Win32Calls table; the protocol over
// these primitives is file_protocol.cpp's.
#include <memory>
#include <utility>
#include <vector>

#include "file_primitives.h"
#include "file_protocol.h"
#include "question_store/paths.h"
#include "question_store/win32_calls.h"

namespace qs {

// The leading :: on these calls picks the global API function; without it, lookup would find the
// member of the same name first. The wrappers check nothing and report failure just as the API
// does, so the thread's last error is still there for the caller to read.
HANDLE Win32Calls::CreateFileW(const wchar_t* name, DWORD access, DWORD share, DWORD disposition,
                               DWORD flags) {
  // Null security attributes give a new file the default security and a handle that child
  // processes do not inherit.
  return ::CreateFileW(name, access, share, /*lpSecurityAttributes=*/nullptr, disposition, flags,
                       /*hTemplateFile=*/nullptr);
}
BOOL Win32Calls::CloseHandle(HANDLE h) { return ::CloseHandle(h); }
BOOL Win32Calls::GetFileSizeEx(HANDLE h, LARGE_INTEGER* size) { return ::GetFileSizeEx(h, size); }
BOOL Win32Calls::GetFileInformationByHandle(HANDLE h, BY_HANDLE_FILE_INFORMATION* info) {
  return ::GetFileInformationByHandle(h, info);
}
BOOL Win32Calls::ReadFile(HANDLE h, void* buf, DWORD n, DWORD* read) {
  // With no OVERLAPPED the call is synchronous and goes on from the handle's own file position, so
  // successive reads walk through the file.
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
  // The first figure is what the calling user may still take, which a disk quota can hold below
  // the volume's free total.
  return ::GetDiskFreeSpaceExW(folder, available, /*lpTotalNumberOfBytes=*/nullptr,
                               /*lpTotalNumberOfFreeBytes=*/nullptr);
}
BOOL Win32Calls::GetVolumePathNameW(const wchar_t* name, wchar_t* root, DWORD n) {
  return ::GetVolumePathNameW(name, root, n);
}
BOOL Win32Calls::GetDiskFreeSpaceW(const wchar_t* root, DWORD* sectors_per_cluster,
                                   DWORD* bytes_per_sector) {
  // The two cluster counts are dropped: callers of this wrapper get only the sizes that make up an
  // allocation unit.
  DWORD free_clusters = 0;
  DWORD clusters = 0;
  return ::GetDiskFreeSpaceW(root, sectors_per_cluster, bytes_per_sector, &free_clusters,
                             &clusters);
}

DWORD Win32Calls::GetFinalPathNameByHandleW(HANDLE h, wchar_t* buf, DWORD n) {
  // The normalized DOS form carries a drive letter behind the long-path prefix, as in
  // \\?\C:\data\a.txt, so a comparison with an ordinary path must allow for the prefix.
  return ::GetFinalPathNameByHandleW(h, buf, n, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
}

Win32Calls& RealWin32Calls() {
  // Built on the first call, which the language makes thread-safe, and shared by the whole
  // process.
  static Win32Calls calls;
  return calls;
}

namespace {

using Handle = FilePrimitives::Handle;
using Seen = FilePrimitives::Seen;

// Raw and Of change only the type. A failed CreateFileW therefore reaches the caller as the bits
// of INVALID_HANDLE_VALUE, not as zero.
HANDLE Raw(Handle h) { return reinterpret_cast<HANDLE>(h); }
Handle Of(HANDLE h) { return reinterpret_cast<Handle>(h); }

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// What a replaced file hands on to its successor.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The protocol's reading of a Win32 error.
unsigned BitsOfError(DWORD error) {
  // The result is a set of bits, since one error can mean several things; callers test it with &.
  // A missing file sets kNoFile and kNotThere, while a missing folder or a bad name sets kNotThere
  // alone. An error not listed gives 0, which claims nothing about the cause.
  switch (error) {
    case ERROR_FILE_NOT_FOUND: return FilePrimitives::kNoFile | FilePrimitives::kNotThere;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DIRECTORY: return FilePrimitives::kNotThere;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return FilePrimitives::kTaken;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return FilePrimitives::kPassing;
    // A scanner's open, or a file system that will not flush a folder.
    case ERROR_ACCESS_DENIED: return FilePrimitives::kPassing | FilePrimitives::kUnsupported;
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_PARAMETER: return FilePrimitives::kUnsupported;
    default: return 0;
  }
}

// Names of one folder's entries match as Windows matches them: every letter
// that has a case, in either case.
bool SameWindowsName(const std::wstring& a, const std::wstring& b) {
  // CompareStringOrdinal returns 0 on failure and nonzero codes for less and greater too, so only
  // the test against CSTR_EQUAL means a match. "Index.TXT" and "index.txt" match; names of
  // different lengths are turned away before the call.
  return a.size() == b.size() &&
         ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), /*bIgnoreCase=*/TRUE) == CSTR_EQUAL;
}

// Win32 accepts both slashes as separators and strips trailing dots and blanks from a name, so
// "a.txt. " opens the same file as "a.txt". Path checks have to treat such spellings as one name.
constexpr Confinement::Rules kWindowsRules = {L"\\/", L'\\', SameWindowsName,
                                              /*drops_trailing_dots_and_blanks=*/true};

// The Windows side of the primitives that the file protocol is built on. Its one field is the call
// table, so whatever a sequence of steps must remember lives in the caller. Failure shows as
// false, an invalid handle or a zero count, and LastError gives the reason.
class Win32Primitives final : public FilePrimitives {
 public:
  explicit Win32Primitives(Win32Calls& os) : os_(os) {}

  // Ask straight after the call that failed: the next system call on this thread may overwrite the
  // value.
  unsigned LastError() override { return BitsOfError(GetLastError()); }

  std::wstring FolderOf(const std::wstring& path) override { return qs::FolderOf(path); }

  // A temporary file's name is longer than a short target's: where it
  // passes the length that Windows opens without its long-path prefix
  // (MAX_PATH, less the final NUL), it is given in the prefixed form, so a
  // target within that length can always be written.
  std::wstring Reachable(const std::wstring& name) override {
    // Shorter names skip the rewriting, so they reach the API just as they were given.
    if (name.size() < MAX_PATH) return name;
    std::wstring full(name.size() + 1, L'\0');
    for (;;) {
      // On success the return value is the length without the NUL; when the buffer is too small it
      // is the size needed with the NUL. So n < full.size() means done, and otherwise the buffer
      // grows to n and the call is repeated.
      const DWORD n =
          ::GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
      if (n == 0) return name;
      if (n < full.size()) {
        full.resize(n);
        break;
      }
      full.resize(n);
    }
    // The prefix turns off Windows' own parsing, which is why the path was made absolute first. A
    // path that already has it stays as it is, \\server\share\a becomes \\?\UNC\server\share\a,
    // and C:\d\a becomes \\?\C:\d\a.
    if (full.compare(0, 4, L"\\\\?\\") == 0) return full;
    if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
  }

  bool HoldsFolders() override { return true; }
  bool MarksInFolder() override { return true; }

  Handle OpenToRead(const std::wstring& path) override {
    // Fails with a sharing violation, read as kPassing, while someone has the file open for
    // writing, and keeps new writers out until the handle is closed. What is read is thus not
    // changed halfway by another program's write.
    return Of(os_.CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ,  // others may read, not write
                              OPEN_EXISTING));
  }
  Handle OpenToLook(const std::wstring& path) override {
    // Backup semantics are needed for CreateFileW to open a folder, so this works for files and
    // folders alike.
    return Of(os_.CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS));
  }
  // Listing a folder is access that others' delete must share: while the
  // handle is open, Windows lets no one rename or remove the folder (nor
  // one above it).
  Handle OpenToHold(const std::wstring& folder) override {
    return Of(os_.CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS));
  }
  Handle OpenToProbe(const std::wstring& path) override {
    // Opens only what exists, so probing creates nothing and leaves the content alone. A read-only
    // file, or one that another program holds open for reading or writing, is refused here, before
    // any real write starts.
    return Of(os_.CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              /*share=*/0,  // exclusive, as the write will be
                              OPEN_EXISTING));
  }
  // NTFS journals a folder's entries; on FAT32 and exFAT a flush of the
  // folder's handle writes them (it needs write access to the folder, no
  // administrator rights).
  Handle OpenToFlush(const std::wstring& folder) override {
    return Of(os_.CreateFileW(folder.c_str(), GENERIC_WRITE, kShareAll, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS));  // opens a folder
  }
  // A running writer has its file open without sharing: this open fails.
  Handle OpenUnlessHeld(const std::wstring& path) override { return OpenToLook(path); }
  Handle CreateHeld(const std::wstring& path) override {
    // CREATE_NEW makes the existence check and the creation one step: if the name is in use the
    // call fails, which LastError reports as kTaken, and the existing file is not truncated. With
    // no sharing, others cannot read or write the file until Close.
    return Of(os_.CreateFileW(path.c_str(), GENERIC_WRITE, /*share=*/0, CREATE_NEW));
  }
  bool Close(Handle h) override { return os_.CloseHandle(Raw(h)) != 0; }

  bool FinalPath(Handle h, std::wstring* final) override {
    std::wstring buf(MAX_PATH + 1, L'\0');
    // A result that does not fit returns the size needed. The path can grow again between two
    // calls if a folder above is renamed, hence the loop, and the limit of four tries keeps it
    // from running on.
    for (int tries = 0; tries < 4; ++tries) {
      const DWORD n =
          os_.GetFinalPathNameByHandleW(Raw(h), buf.data(), static_cast<DWORD>(buf.size()));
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
  bool SizeOf(Handle h, uint64_t* size) override {
    LARGE_INTEGER bytes{};
    if (!os_.GetFileSizeEx(Raw(h), &bytes)) return false;
    *size = static_cast<uint64_t>(bytes.QuadPart);
    return true;
  }
  bool NamesOf(Handle h, uint32_t* names) override {
    // A file with two hard links reports 2, which tells the caller that another name shares its
    // content. A folder is reported as 1 whatever its link count says.
    BY_HANDLE_FILE_INFORMATION info{};
    if (!os_.GetFileInformationByHandle(Raw(h), &info)) return false;
    *names = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 1u : info.nNumberOfLinks;
    return true;
  }
  size_t Read(Handle h, char* buf, size_t n) override {
    // A failed read and the end of the file both give 0.
    DWORD read = 0;
    return os_.ReadFile(Raw(h), buf, static_cast<DWORD>(n), &read) ? read : 0;
  }
  size_t Write(Handle h, const char* buf, size_t n) override {
    // A failed write gives 0, and a result below n means that not everything was taken.
    DWORD written = 0;
    return os_.WriteFile(Raw(h), buf, static_cast<DWORD>(n), &written) ? written : 0;
  }
  bool Flush(Handle h) override { return os_.FlushFileBuffers(Raw(h)) != 0; }
  bool MarksOf(Handle, const std::wstring& path, Marks* marks, bool* read_only) override {
    // A failed query is treated as FILE_ATTRIBUTE_NORMAL, which is not among the kept attributes,
    // so it yields no marks and not read-only. The handle goes unused because attributes are read
    // by name.
    DWORD attributes = os_.GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) attributes = FILE_ATTRIBUTE_NORMAL;
    *marks = attributes & kKeptAttributes;
    *read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    return true;
  }

  // SetMarks works by name, so there is nothing to hold open.
  bool HoldToMark(const std::wstring&, Handle* held) override {
    *held = kNoHandle;
    return true;
  }
  bool MarksOfNew(Handle, Marks* marks) override {
    *marks = 0;
    return true;
  }
  bool SetMarks(Handle, const std::wstring& name, Marks marks, bool read_only) override {
    // The call replaces the settable attributes as a whole, so anything absent from marks and
    // read_only is cleared. Hidden (0x2) with read_only (0x1) gives 0x3. An empty set has to be
    // written as FILE_ATTRIBUTE_NORMAL, which is valid only on its own.
    DWORD attributes = marks;
    if (read_only) attributes |= FILE_ATTRIBUTE_READONLY;
    if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
    return os_.SetFileAttributesW(name.c_str(), attributes) != 0;
  }
  // A read-only file cannot be deleted.
  void Unmark(const std::wstring& name) override {
    // This clears hidden and system along with read-only. The result is not reported.
    os_.SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
  }

  Seen Look(const std::wstring& path) override {
    const DWORD attributes = os_.GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
      return attributes & FILE_ATTRIBUTE_DIRECTORY ? Seen::kFolder : Seen::kFile;
    // Only errors that prove absence give kNotThere. A refusal or a network fault gives kUnknown,
    // so a caller does not take an unreachable file for a missing one.
    return LastError() & kNotThere ? Seen::kNotThere : Seen::kUnknown;
  }
  bool Rename(const std::wstring& from, const std::wstring& to, bool replace) override {
    // Write-through makes the call wait until the move is on disk. Without the replace flag an
    // existing target makes it fail and stays untouched. Copying is not allowed, so a move to
    // another volume fails instead of becoming a copy that could stop halfway.
    const DWORD flags =
        replace ? MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH : MOVEFILE_WRITE_THROUGH;
    return os_.MoveFileExW(from.c_str(), to.c_str(), flags) != 0;
  }
  bool Unlink(const std::wstring& path) override { return os_.DeleteFileW(path.c_str()) != 0; }
  Listed List(const std::wstring& folder, const std::string& pattern,
              std::vector<Entry>* entries) override {
    WIN32_FIND_DATAW found;
    // The pattern is joined on directly, so folder must end with a separator.
    const HANDLE find = os_.FindFirstFileW((folder + Widen(pattern)).c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_NO_MORE_FILES) return Listed::kWhole;
      // A missing folder and a pattern that matches nothing both give kNone; other errors give
      // kPart, since entries may exist that were not seen.
      return BitsOfError(error) & kNotThere ? Listed::kNone : Listed::kPart;
    }
    do {
      const DWORD a = found.dwFileAttributes;
      Entry e;
      e.name = found.cFileName;
      // Folders and reparse points, such as symbolic links, are listed but not as plain files.
      e.plain = !(a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
      e.read_only = (a & FILE_ATTRIBUTE_READONLY) != 0;
      // The two halves form one 64-bit count that compares in time order: high 1 and low 2 give
      // 4294967298.
      e.time = (uint64_t{found.ftLastWriteTime.dwHighDateTime} << 32) |
               found.ftLastWriteTime.dwLowDateTime;
      e.marks = a & kKeptAttributes;
      entries->push_back(std::move(e));
    } while (os_.FindNextFileW(find, &found));
    // The loop ends both at the end of the listing and on an error, and only the last error tells
    // which. It must be read before FindClose, which may change it. Entries found before an error
    // stay in the list.
    const bool whole = GetLastError() == ERROR_NO_MORE_FILES;
    os_.FindClose(find);
    return whole ? Listed::kWhole : Listed::kPart;
  }
  bool MayAddFile(const std::wstring& folder) override {
    // Opening the folder with the right to add files makes Windows check the permission without
    // creating anything.
    return Opens(os_.CreateFileW(folder.c_str(), FILE_ADD_FILE, kShareAll, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS));
  }
  // A move needs the file open for deleting, which another program's open
  // without delete sharing refuses.
  bool MayMove(const std::wstring& copy) override {
    return Opens(os_.CreateFileW(copy.c_str(), DELETE, kShareAll, OPEN_EXISTING));
  }
  bool FreeSpace(const std::wstring& folder, uint64_t* free_bytes, uint64_t* unit) override {
    ULARGE_INTEGER available{};
    if (!os_.GetDiskFreeSpaceExW(folder.c_str(), &available)) return false;
    // Cluster size is asked of the volume's root, which may be a mount point below the drive
    // letter. With 8 sectors of 512 bytes the unit is 4096. The outputs are set only once every
    // call has succeeded and neither size is zero.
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

  void Pause(unsigned ms) override { os_.Sleep(ms); }

 private:
  // True when `h` is open; closes it.
  bool Opens(HANDLE h) {
    // CreateFileW signals failure with INVALID_HANDLE_VALUE, not null. Nothing is closed in that
    // case, so the last error still belongs to the failed open.
    if (h == INVALID_HANDLE_VALUE) return false;
    os_.CloseHandle(h);
    return true;
  }

  // Not owned: the table must outlive this object.
  Win32Calls& os_;
};

}  // namespace

std::unique_ptr<FileSystem> MakeWin32FileSystem(Win32Calls& calls) {
  // The file system owns the primitives but only refers to calls, which must stay alive as long as
  // the result is used.
  return std::make_unique<ProtocolFileSystem>(std::make_unique<Win32Primitives>(calls),
                                              kWindowsRules);
}

std::unique_ptr<FileSystem> MakeSystemFileSystem() { return MakeWin32FileSystem(RealWin32Calls()); }

}  // namespace qs
