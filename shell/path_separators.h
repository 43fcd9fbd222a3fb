// How a Windows path separates its names, for the window and the windowless
// run alike.
#pragma once

#include <string>

inline constexpr wchar_t kPathSeparator = L'\\';      // the one a path made here uses
inline constexpr wchar_t kPathSeparators[] = L"\\/";  // the ones Windows reads

inline bool IsPathSeparator(wchar_t c) {
  return c == kPathSeparators[0] || c == kPathSeparators[1];
}

// The last name of a path: what follows its last separator or a drive's
// colon; the whole path when there is none.
inline std::wstring LastName(const std::wstring& path) {
  return path.substr(path.find_last_of(std::wstring(kPathSeparators) + L':') + 1);
}
