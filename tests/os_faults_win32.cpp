// The Win32 call table with faults put in.
#include <algorithm>
#include <cstring>
#include <cwchar>
#include <set>

#include "os_faults.h"
#include "question_store/win32_calls.h"

namespace testing_support {
namespace {

// Builds file layers over Win32 call tables that fail on purpose, and starts this test program
// again as a child process. FaultyWin32Calls asks a FaultPlan at every call but Sleep; on a hit it
// sets the last error and returns that call's failure value, or for reads and writes may move
// fewer bytes, and otherwise it uses the real table. IndexReplaceCalls and FolderFlushCalls need
// no plan: they go by the index's path, the call's flags and the attributes asked for.
// FileSystemOver owns whichever table it is given.
class FaultyWin32Calls : public qs::Win32Calls {
 public:
  FaultyWin32Calls(FaultPlan& plan) : plan_(plan) {}

  HANDLE CreateFileW(const wchar_t* name, DWORD access, DWORD share, DWORD disposition,
                     DWORD flags = FILE_ATTRIBUTE_NORMAL) override {
    if (Hit("CreateFileW")) {
      // kBusy looks like a file held open by another program, every other kind like a failing
      // device.
      SetLastError(plan_.fault == Fault::kBusy ? ERROR_SHARING_VIOLATION : ERROR_GEN_FAILURE);
      return INVALID_HANDLE_VALUE;
    }
    return real_.CreateFileW(name, access, share, disposition, flags);
  }
  BOOL CloseHandle(HANDLE h) override {
    // Windows can give the same handle value to a later file, which must not inherit the mark.
    broken_.erase(h);
    const bool hit = Hit("CloseHandle");
    const BOOL r = real_.CloseHandle(h);  // the handle is gone either way
    return hit ? Fail(ERROR_GEN_FAILURE) : r;
  }
  BOOL GetFileSizeEx(HANDLE h, LARGE_INTEGER* size) override {
    return Hit("GetFileSizeEx") ? Fail(ERROR_GEN_FAILURE) : real_.GetFileSizeEx(h, size);
  }
  BOOL GetFileInformationByHandle(HANDLE h, BY_HANDLE_FILE_INFORMATION* info) override {
    return Hit("GetFileInformationByHandle") ? Fail(ERROR_GEN_FAILURE)
                                             : real_.GetFileInformationByHandle(h, info);
  }
  BOOL ReadFile(HANDLE h, void* buf, DWORD n, DWORD* read) override {
    if (Hit("ReadFile")) {
      switch (plan_.fault) {
        // Success with 0 bytes is how ReadFile reports the end of a file.
        case Fault::kZeroRead: *read = 0; return TRUE;
        // Never less than one byte, which would read as the end of the file: n = 1 still reads 1.
        case Fault::kPartial: return real_.ReadFile(h, buf, std::max<DWORD>(1, n / 2), read);
        case Fault::kErrorAfterBytes:
          broken_.insert(h);
          // With n = 4096 this call succeeds with 2048 bytes, and later reads on the handle fail
          // with ERROR_CRC until it is closed. With n = 1 it fails at once.
          if (n / 2 > 0) return real_.ReadFile(h, buf, n / 2, read);
          return Fail(ERROR_CRC);
        default: return Fail(ERROR_CRC);
      }
    }
    if (broken_.count(h)) return Fail(ERROR_CRC);
    return real_.ReadFile(h, buf, n, read);
  }
  BOOL WriteFile(HANDLE h, const void* buf, DWORD n, DWORD* written) override {
    if (Hit("WriteFile")) {
      switch (plan_.fault) {
        case Fault::kPartial: return real_.WriteFile(h, buf, std::max<DWORD>(1, n / 2), written);
        case Fault::kErrorAfterBytes:
          broken_.insert(h);
          if (n / 2 > 0) return real_.WriteFile(h, buf, n / 2, written);
          return Fail(ERROR_DISK_FULL);
        // A plain failure is a write fault; a disk that fills up is kept for kErrorAfterBytes,
        // here and in the later writes on that handle.
        default: return Fail(ERROR_WRITE_FAULT);
      }
    }
    if (broken_.count(h)) return Fail(ERROR_DISK_FULL);
    return real_.WriteFile(h, buf, n, written);
  }
  BOOL FlushFileBuffers(HANDLE h) override {
    return Hit("FlushFileBuffers") ? Fail(ERROR_GEN_FAILURE) : real_.FlushFileBuffers(h);
  }
  BOOL MoveFileExW(const wchar_t* from, const wchar_t* to, DWORD flags) override {
    if (Hit("MoveFileExW"))
      return Fail(plan_.fault == Fault::kBusy ? ERROR_SHARING_VIOLATION : ERROR_GEN_FAILURE);
    return real_.MoveFileExW(from, to, flags);
  }
  BOOL DeleteFileW(const wchar_t* name) override {
    if (Hit("DeleteFileW"))
      return Fail(plan_.fault == Fault::kBusy ? ERROR_SHARING_VIOLATION : ERROR_GEN_FAILURE);
    return real_.DeleteFileW(name);
  }
  DWORD GetFileAttributesW(const wchar_t* name) override {
    if (Hit("GetFileAttributesW")) {
      // A missing file gives the same return value, so the last error alone tells this fault from
      // "not there".
      SetLastError(ERROR_GEN_FAILURE);
      return INVALID_FILE_ATTRIBUTES;
    }
    return real_.GetFileAttributesW(name);
  }
  BOOL SetFileAttributesW(const wchar_t* name, DWORD attributes) override {
    return Hit("SetFileAttributesW") ? Fail(ERROR_GEN_FAILURE)
                                     : real_.SetFileAttributesW(name, attributes);
  }
  HANDLE FindFirstFileW(const wchar_t* pattern, WIN32_FIND_DATAW* found) override {
    if (Hit("FindFirstFileW")) {
      SetLastError(ERROR_GEN_FAILURE);
      return INVALID_HANDLE_VALUE;
    }
    return real_.FindFirstFileW(pattern, found);
  }
  BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* found) override {
    // FALSE also ends a normal listing, with ERROR_NO_MORE_FILES; this other error marks a listing
    // that broke off.
    return Hit("FindNextFileW") ? Fail(ERROR_GEN_FAILURE) : real_.FindNextFileW(find, found);
  }
  BOOL FindClose(HANDLE find) override {
    const bool hit = Hit("FindClose");
    // The search is closed even on a hit, so the fault leaks no handle.
    const BOOL r = real_.FindClose(find);
    return hit ? Fail(ERROR_GEN_FAILURE) : r;
  }
  // Has no failure to report, so it is not counted, not even by a plan for "*".
  void Sleep(DWORD ms) override { real_.Sleep(ms); }

 private:
  bool Hit(const char* name) {
    if (!plan_.Hit(name)) return false;
    // Ends the process at once, without static destructors and before the real call is made.
    if (plan_.fault == Fault::kExit) TerminateProcess(GetCurrentProcess(), kKilledStatus);
    return true;
  }
  // For calls that fail with FALSE; those returning a handle or attributes set the error and their
  // own failure value themselves.
  static BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
  }

  FaultPlan& plan_;
  qs::Win32Calls& real_ = qs::RealWin32Calls();
  std::set<HANDLE> broken_;
};

bool IsIndex(const wchar_t* path) {
  static const wchar_t kName[] = L"\\kysymys.lst";
  // Counted in characters, not bytes: 13 with the closing NUL, so m is 12. The backslash is part
  // of the match, so a longer file name with the same ending does not fit.
  const size_t n = std::wcslen(path), m = sizeof kName / sizeof kName[0] - 1;
  return n >= m && std::wcscmp(path + n - m, kName) == 0;
}

class IndexReplaceCalls : public qs::Win32Calls {
 public:
  explicit IndexReplaceCalls(IndexReplaceFault fault) : fault_(fault) {}

  BOOL MoveFileExW(const wchar_t* from, const wchar_t* to, DWORD flags) override {
    // A move onto the index without the replace flag goes to the real call, even after the old
    // index has been deleted.
    if (fault_ != IndexReplaceFault::kMarkStays && IsIndex(to) &&
        (flags & MOVEFILE_REPLACE_EXISTING)) {
      // The file at `from` is not touched, so the new content survives under its own name.
      real_.DeleteFileW(to);
      if (fault_ == IndexReplaceFault::kEndsInRename)
        TerminateProcess(GetCurrentProcess(), kKilledStatus);
      return Fail(ERROR_GEN_FAILURE);
    }
    return real_.MoveFileExW(from, to, flags);
  }
  BOOL SetFileAttributesW(const wchar_t* name, DWORD attributes) override {
    const bool read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (fault_ == IndexReplaceFault::kMarkFails && read_only) return Fail(ERROR_ACCESS_DENIED);
    // Attributes are set by path here, so the name is enough and no earlier move has to be
    // remembered. Each attempt on the index fails, while a file under another name can still be
    // made writable.
    if (fault_ == IndexReplaceFault::kMarkStays && !read_only && IsIndex(name))
      return Fail(ERROR_ACCESS_DENIED);
    return real_.SetFileAttributesW(name, attributes);
  }

 private:
  static BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
  }
  IndexReplaceFault fault_;
  qs::Win32Calls& real_ = qs::RealWin32Calls();
};

class FolderFlushCalls : public qs::Win32Calls {
 public:
  HANDLE CreateFileW(const wchar_t* name, DWORD access, DWORD share, DWORD disposition,
                     DWORD flags) override {
    const HANDLE h = real_.CreateFileW(name, access, share, disposition, flags);
    // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS, so the flag marks the
    // handles to fail later.
    if (h != INVALID_HANDLE_VALUE && (flags & FILE_FLAG_BACKUP_SEMANTICS)) folders_.insert(h);
    return h;
  }
  BOOL CloseHandle(HANDLE h) override {
    folders_.erase(h);
    return real_.CloseHandle(h);
  }
  BOOL MoveFileExW(const wchar_t* from, const wchar_t* to, DWORD flags) override {
    const BOOL ok = real_.MoveFileExW(from, to, flags);
    // Set by any successful move onto the index, replacing or not, and never cleared.
    armed_ = armed_ || (ok && IsIndex(to));
    return ok;
  }
  BOOL FlushFileBuffers(HANDLE h) override {
    if (armed_ && folders_.count(h)) {
      SetLastError(ERROR_WRITE_FAULT);
      return FALSE;
    }
    return real_.FlushFileBuffers(h);
  }

 private:
  std::set<HANDLE> folders_;
  bool armed_ = false;
  qs::Win32Calls& real_ = qs::RealWin32Calls();
};

}  // namespace

std::unique_ptr<qs::FileSystem> MakeFolderFlushFailingFileSystem() {
  return std::make_unique<FileSystemOver<FolderFlushCalls>>(qs::MakeWin32FileSystem);
}

std::unique_ptr<qs::FileSystem> MakeFaultyFileSystem(FaultPlan& plan) {
  // Passed on by reference: the counts and the operation at the fault end up in the caller's plan.
  return std::make_unique<FileSystemOver<FaultyWin32Calls>>(qs::MakeWin32FileSystem, plan);
}

std::unique_ptr<qs::FileSystem> MakeIndexReplaceFaultFileSystem(IndexReplaceFault fault) {
  return std::make_unique<FileSystemOver<IndexReplaceCalls>>(qs::MakeWin32FileSystem, fault);
}

const std::vector<FaultCase>& FaultCases() {
  // The names must match the strings given to Hit. kBusy stands only with the three calls that
  // answer it with an error of its own.
  static const std::vector<FaultCase> cases = {
      {"CreateFileW", Fault::kError},        {"CreateFileW", Fault::kBusy},
      {"GetFileSizeEx", Fault::kError},      {"GetFileInformationByHandle", Fault::kError},
      {"ReadFile", Fault::kError},           {"ReadFile", Fault::kErrorAfterBytes},
      {"ReadFile", Fault::kZeroRead},        {"ReadFile", Fault::kPartial},
      {"WriteFile", Fault::kError},          {"WriteFile", Fault::kErrorAfterBytes},
      {"WriteFile", Fault::kPartial},        {"FlushFileBuffers", Fault::kError},
      {"CloseHandle", Fault::kError},        {"MoveFileExW", Fault::kError},
      {"MoveFileExW", Fault::kBusy},         {"DeleteFileW", Fault::kError},
      {"DeleteFileW", Fault::kBusy},         {"GetFileAttributesW", Fault::kError},
      {"SetFileAttributesW", Fault::kError}, {"FindFirstFileW", Fault::kError},
  };
  return cases;
}

int RunSelf(const std::vector<std::string>& args) {
  wchar_t exe[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH * 4);
  // A path that does not fit is cut and gives back the buffer size, so n equal to the size is a
  // failure too.
  if (n == 0 || n >= MAX_PATH * 4) return -1;
  // The arguments are ASCII (numbers and scratch folders).
  std::wstring command = std::wstring(L"\"") + exe + L"\"";
  // The quotes keep a path with blanks together. An argument must not end in a backslash, which
  // would escape the closing quote and join it to what follows.
  for (const auto& a : args) command += L" \"" + qs::Widen(a) + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line, so it needs the string's own buffer and not a
  // constant.
  if (!CreateProcessW(exe, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return -1;
  // Before the child has ended, GetExitCodeProcess would give STILL_ACTIVE instead of its status.
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(pi.hProcess, &status);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<int>(status);
}

}  // namespace testing_support
