/*
 * Makes the folder named for a run into a full path, then judges by its attributes alone whether
 * it can be used.
 */
#include "named_folder.h"

#include <windows.h>

namespace unattended {

std::optional<std::wstring> FullFolderPath(const std::wstring& named) {
  if (named.empty()) return std::nullopt;
  // Without a buffer the call counts the closing null, with one it does not: "C:\Game" gives 8,
  // then 7. So n >= size means the path grew in between.
  const DWORD size = GetFullPathNameW(named.c_str(), 0, nullptr, nullptr);
  if (size == 0) return std::nullopt;
  std::wstring full(size, L'\0');
  const DWORD n = GetFullPathNameW(named.c_str(), size, full.data(), nullptr);
  if (n == 0 || n >= size) return std::nullopt;
  full.resize(n);
  if (full.back() != L'\\' && full.back() != L'/') full += L'\\';
  return full;
}

std::optional<std::wstring> GameFolderRefusal(const std::wstring& named) {
  const std::optional<std::wstring> full = FullFolderPath(named);
  if (named.empty()) return L"Refused game folder: /DIR= names none";
  if (!full) return L"Refused game folder (no full path can be made of it): " + named;
  // Looked at without its final separator, so that a file is seen as one.
  std::wstring path = *full;
  // A drive's root, "C:\", has 3 characters and keeps its separator, since "C:" alone means that
  // drive's current folder.
  if (path.size() > 3 && path.back() == L'\\') path.pop_back();
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return L"Refused game folder (it does not exist or cannot be reached): " + path;
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
    return L"Refused game folder (it is not a folder): " + path;
  return std::nullopt;
}

}  // namespace unattended
