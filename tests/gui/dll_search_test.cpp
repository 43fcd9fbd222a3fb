// Where the program takes DLLs from: a DLL planted beside it is found by name
// until the search is restricted to the system folder, and not after.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "forms/dll_search.h"

namespace {

TEST(DllSearch, APlantedDllBesideTheProgramIsNotLoadedOnceRestricted) {
  HMODULE planted = LoadLibraryW(L"planted_probe.dll");
  ASSERT_NE(planted, nullptr) << "planted_probe.dll is not beside the tests";
  FreeLibrary(planted);
  // In a process of its own: the restriction holds for the whole process.
  EXPECT_EXIT(
      {
        if (!forms::LoadDllsFromSystemFolderOnly()) std::_Exit(2);
        if (LoadLibraryW(L"planted_probe.dll") != nullptr) std::_Exit(3);
        // Windows' own DLLs still load by name.
        if (LoadLibraryW(L"version.dll") == nullptr) std::_Exit(4);
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "")
      << "2: not restricted, 3: the planted DLL loaded, 4: a system DLL did not";
}

}  // namespace
