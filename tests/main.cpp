// Test entry. On Windows the binary doubles as the helper process that holds
// a file open: core_tests --hold <path> <read|write|exclusive> <ready-file>;
// and everywhere as the child of the kill test: core_tests --killed-run N FOLDER,
// and of the test that ends a run inside the index's rename:
// core_tests --ended-in-index-rename FOLDER.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "os_faults.h"

#ifdef _WIN32
#include <windows.h>
// after windows.h
#include <shellapi.h>

namespace {

// The paths come as UTF-16 from the whole command line, any letter intact.
int HoldFile() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc != 5) return 2;
  const wchar_t* path = argv[2];
  const std::wstring mode = argv[3];
  const wchar_t* ready = argv[4];
  DWORD access = GENERIC_READ, share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  if (mode == L"write") access = GENERIC_WRITE;
  if (mode == L"exclusive") share = 0;
  HANDLE h =
      CreateFileW(path, access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 2;
  HANDLE flag =
      CreateFileW(ready, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  CloseHandle(flag);
  Sleep(INFINITE);  // the test ends this process
  return 0;
}

}  // namespace
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
  if (argc == 5 && std::strcmp(argv[1], "--hold") == 0) return HoldFile();
#endif
  if (argc == 4 && std::strcmp(argv[1], "--killed-run") == 0)
    return testing_support::KilledRun(std::atoi(argv[2]), argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "--ended-in-index-rename") == 0)
    return testing_support::EndedInIndexRename(argv[2]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
