#include "dll_search.h"

#include <windows.h>

namespace forms {

bool LoadDllsFromSystemFolderOnly() {
  // Looked up: Vista and a 7 without KB2533623 start all the same.
  constexpr DWORD kSearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32
  using SetDefaultDllDirectoriesCall = BOOL(WINAPI*)(DWORD);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const auto set_default = reinterpret_cast<SetDefaultDllDirectoriesCall>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (set_default != nullptr && set_default(kSearchSystem32)) return true;
  SetDllDirectoryW(L"");
  return false;
}

}  // namespace forms
