#include "windows_paths.h"

#include <cstring>

#include "forms/handle.h"
#include "question_store/code_page.h"

namespace winpath {
namespace {

// A call that fills a buffer of a given size and returns the length, or the
// size it needs, or 0 on failure; empty on failure.
template <typename Fill>
std::wstring Filled(Fill fill) {
  std::wstring text(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = fill(text.data(), static_cast<DWORD>(text.size()));
    if (n == 0) return {};
    if (n < text.size()) {
      text.resize(n);
      return text;
    }
    text.resize(n);
  }
}

// FILE_ID_INFO, which the headers give only for newer Windows versions.
struct FileIdInfo {
  ULONGLONG volume;
  unsigned char number[16];
};
constexpr auto kFileIdInfo = static_cast<FILE_INFO_BY_HANDLE_CLASS>(18);

}  // namespace

// The path made full as Windows makes it before opening it: from the current
// folder (or the drive's), "." and ".." resolved, trailing dots and blanks of
// the last component dropped. Empty when it cannot be made.
std::wstring FullPath(const std::wstring& path) {
  return Filled([&](wchar_t* buffer, DWORD size) {
    return GetFullPathNameW(path.c_str(), size, buffer, /*lpFilePart=*/nullptr);
  });
}

// A file or folder opened without access rights and with any sharing: it
// disturbs nobody's open and works on a file another program holds.
HANDLE OpenToLookAt(const std::wstring& path) {
  return CreateFileW(path.c_str(), /*dwDesiredAccess=*/0,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     /*lpSecurityAttributes=*/nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS,  // folders too
                     /*hTemplateFile=*/nullptr);
}

// The final path of an existing folder: long names, and the real place behind
// a subst or mapped drive, a junction or a symbolic link. Empty when the
// folder cannot be opened.
std::wstring FinalFolderPath(const std::wstring& folder) {
  forms::UniqueFile handle(OpenToLookAt(folder));
  if (!handle) return {};
  return Filled([&](wchar_t* buffer, DWORD size) {
    return GetFinalPathNameByHandleW(handle.get(), buffer, size,
                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  });
}

// A full file path as the file is found: its folder by its final path, a
// short (8.3) name of an existing file made long. When the folder does not
// exist, the path as given.
std::wstring AsFound(std::wstring path) {
  if (std::wstring long_path = Filled([&](wchar_t* buffer, DWORD size) {
        return GetLongPathNameW(path.c_str(), buffer, size);
      });
      !long_path.empty()) {
    path = long_path;
  }
  const size_t cut = path.find_last_of(L"\\/");
  if (cut == std::wstring::npos) return path;
  // The folder with its separator: "C:" alone would be the drive's current
  // folder.
  const std::wstring folder = FinalFolderPath(path.substr(0, cut + 1));
  return folder.empty() ? path : folder + L"\\" + path.substr(cut + 1);
}

// A path in the form the name comparison reads: letters in upper case by the
// system's own rules (not the user's language), as UTF-8, which has no lead
// bytes.
std::string Comparable(const std::wstring& path) {
  std::wstring upper = path;
  if (!path.empty()) {
    const int size = static_cast<int>(path.size());
    const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, path.data(), size,
                                upper.data(), size, /*lpVersionInformation=*/nullptr,
                                /*lpReserved=*/nullptr, /*sortHandle=*/0);
    if (n != size) upper = path;
  }
  return qs::ToUtf8(upper);
}

std::optional<Identity> IdentityOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
  Identity id;
  id.volume = info.dwVolumeSerialNumber;
  id.number = (ULONGLONG{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  FileIdInfo wide;
  if (GetFileInformationByHandleEx(handle, kFileIdInfo, &wide, sizeof wide)) {
    id.wide = true;
    id.wide_volume = wide.volume;
    std::memcpy(id.wide_number, wide.number, sizeof id.wide_number);
  }
  return id;
}

std::optional<Identity> IdentityOf(const std::wstring& path) {
  forms::UniqueFile handle(OpenToLookAt(path));
  if (!handle) return std::nullopt;
  return IdentityOf(handle.get());
}

bool Same(const Identity& a, const Identity& b) {
  if (a.wide && b.wide)
    return a.wide_volume == b.wide_volume &&
           std::memcmp(a.wide_number, b.wide_number, sizeof a.wide_number) == 0;
  return a.volume == b.volume && a.number == b.number;
}

// The folders a full path lies in, the nearest first: "C:\a\b\x" gives
// "C:\a\b", "C:\a", "C:\".
std::vector<std::wstring> FoldersAbove(const std::wstring& full) {
  std::vector<std::wstring> folders;
  std::wstring path = full;
  for (;;) {
    while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    const size_t cut = path.find_last_of(L"\\/");
    if (cut == std::wstring::npos) break;
    path.resize(cut);
    if (path.empty()) break;
    // "C:" alone would be the drive's current folder.
    folders.push_back(path.back() == L':' ? path + L"\\" : path);
  }
  return folders;
}

}  // namespace winpath
