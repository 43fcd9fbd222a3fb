// The system calls of the Win32 file layer. The layer reaches the OS only
// through this table, so a test can put in one that fails any call.
#pragma once

#include <windows.h>

#include <memory>

#include "question_store/file_system.h"

namespace qs {

class Win32Calls {
 public:
  virtual ~Win32Calls() = default;
  virtual HANDLE CreateFileW(const wchar_t* name, DWORD access, DWORD share, DWORD disposition,
                             DWORD flags = FILE_ATTRIBUTE_NORMAL);
  virtual BOOL CloseHandle(HANDLE h);
  virtual BOOL GetFileSizeEx(HANDLE h, LARGE_INTEGER* size);
  virtual BOOL GetFileInformationByHandle(HANDLE h, BY_HANDLE_FILE_INFORMATION* info);
  virtual BOOL ReadFile(HANDLE h, void* buf, DWORD n, DWORD* read);
  virtual BOOL WriteFile(HANDLE h, const void* buf, DWORD n, DWORD* written);
  virtual BOOL FlushFileBuffers(HANDLE h);
  virtual BOOL MoveFileExW(const wchar_t* from, const wchar_t* to, DWORD flags);
  virtual BOOL DeleteFileW(const wchar_t* name);
  virtual DWORD GetFileAttributesW(const wchar_t* name);
  virtual BOOL SetFileAttributesW(const wchar_t* name, DWORD attributes);
  virtual HANDLE FindFirstFileW(const wchar_t* pattern, WIN32_FIND_DATAW* found);
  virtual BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* found);
  virtual BOOL FindClose(HANDLE find);
  virtual void Sleep(DWORD ms);
  virtual BOOL GetDiskFreeSpaceExW(const wchar_t* folder, ULARGE_INTEGER* available);
  virtual BOOL GetVolumePathNameW(const wchar_t* name, wchar_t* root, DWORD n);
  virtual BOOL GetDiskFreeSpaceW(const wchar_t* root, DWORD* sectors_per_cluster,
                                 DWORD* bytes_per_sector);
  // The full name of the file or folder open as `h`, links resolved, with
  // its drive letter (GetFinalPathNameByHandleW, normalized).
  virtual DWORD GetFinalPathNameByHandleW(HANDLE h, wchar_t* buf, DWORD n);
};

// The calls as the OS makes them: the wide functions, which take names as
// UTF-16 unchanged.
Win32Calls& RealWin32Calls();

// A file layer over `calls`, which must outlive it.
std::unique_ptr<FileSystem> MakeWin32FileSystem(Win32Calls& calls);

}  // namespace qs
