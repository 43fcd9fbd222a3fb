#include "windows_paths.h"

#include <cstring>
#include <string_view>

#include "path_separators.h"
#include "question_store/code_page.h"
#include "unique_handle.h"

namespace winpath {
namespace {

// A call that fills a buffer of a given size and returns the length, or the
// size it needs, or 0 on failure; empty on failure.
template <typename Fill>
std::wstring StringFilledBy(Fill fill) {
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

// FILE_ID_EXTD_DIR_INFO likewise: a folder's entries with 128-bit numbers.
struct FileIdExtdDirInfo {
  ULONG next_entry_offset;
  ULONG file_index;
  LARGE_INTEGER creation_time;
  LARGE_INTEGER last_access_time;
  LARGE_INTEGER last_write_time;
  LARGE_INTEGER change_time;
  LARGE_INTEGER end_of_file;
  LARGE_INTEGER allocation_size;
  ULONG file_attributes;
  ULONG file_name_length;
  ULONG ea_size;
  ULONG reparse_point_tag;
  unsigned char file_id[16];
  WCHAR file_name[1];
};
constexpr auto kFileIdExtdDirectoryInfo = static_cast<FILE_INFO_BY_HANDLE_CLASS>(19);

std::optional<Identity> Describe(HANDLE handle, DWORD* attributes) {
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
  if (attributes != nullptr) *attributes = info.dwFileAttributes;
  return id;
}

std::wstring FinalPathOf(HANDLE handle) {
  return StringFilledBy([&](wchar_t* buffer, DWORD size) {
    return GetFinalPathNameByHandleW(handle, buffer, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  });
}

// One entry of a folder as its listing gives it.
struct Entry {
  std::wstring_view name;
  DWORD attributes;
  ULONG reparse_tag;                 // with FILE_ATTRIBUTE_REPARSE_POINT
  ULONGLONG number;                  // 0 when the file system gives none here
  const unsigned char* wide_number;  // the 128-bit number, when listed so
};

// A link (junction, symbolic link, mount point): it names something else.
// Other reparse points (compressed, deduplicated or cloud files) are files
// like any other. Wine lists a Unix symbolic link to a folder as a reparse
// point without a tag, which no reparse point on Windows has.
bool IsLink(const Entry& entry) {
  return (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (entry.reparse_tag == 0 || IsReparseTagNameSurrogate(entry.reparse_tag));
}

// Calls `visit` with each entry of the open folder `folder` (with 128-bit
// numbers when `wide`) until it returns false. False when the folder could not
// be read to the end.
template <typename Visit>
bool ForEachEntry(HANDLE folder, bool wide, Visit visit) {
  std::vector<ULONGLONG> buffer(64 * 1024 / sizeof(ULONGLONG));  // entries are 8-byte aligned
  const DWORD size = static_cast<DWORD>(buffer.size() * sizeof(ULONGLONG));
  for (;;) {
    if (!GetFileInformationByHandleEx(
            folder, wide ? kFileIdExtdDirectoryInfo : FileIdBothDirectoryInfo, buffer.data(), size))
      return GetLastError() == ERROR_NO_MORE_FILES;
    const unsigned char* at = reinterpret_cast<const unsigned char*>(buffer.data());
    for (;;) {
      Entry entry;
      ULONG next = 0;
      if (wide) {
        const auto* info = reinterpret_cast<const FileIdExtdDirInfo*>(at);
        entry = {{info->file_name, info->file_name_length / sizeof(WCHAR)},
                 info->file_attributes,
                 info->reparse_point_tag,
                 0,
                 info->file_id};
        std::memcpy(&entry.number, info->file_id, sizeof entry.number);
        next = info->next_entry_offset;
      } else {
        const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
        // The reparse tag stands where the size of the extended attributes
        // would.
        entry = {{info->FileName, info->FileNameLength / sizeof(WCHAR)},
                 info->FileAttributes,
                 info->EaSize,
                 static_cast<ULONGLONG>(info->FileId.QuadPart),
                 nullptr};
        next = info->NextEntryOffset;
      }
      if (!visit(entry)) return true;
      if (next == 0) break;
      at += next;
    }
  }
}

// A folder's identity as a key of the folders a search has read.
std::string Key(const Identity& id) {
  std::string key(reinterpret_cast<const char*>(&id.volume), sizeof id.volume);
  key.append(reinterpret_cast<const char*>(&id.number), sizeof id.number);
  if (id.wide) key.append(reinterpret_cast<const char*>(id.wide_number), sizeof id.wide_number);
  return key;
}

// Whether a 128-bit number (ReFS) has more than its low 64 bits.
bool BeyondSixtyFourBits(const Identity& id) {
  if (!id.wide) return false;
  for (size_t i = 8; i < sizeof id.wide_number; ++i)
    if (id.wide_number[i] != 0) return true;
  return false;
}

}  // namespace

// The path made full as Windows makes it before opening it: from the current
// folder (or the drive's), "." and ".." resolved, trailing dots and blanks of
// the last component dropped. Empty when it cannot be made.
std::wstring FullPath(const std::wstring& path) {
  return StringFilledBy([&](wchar_t* buffer, DWORD size) {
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
  win32::UniqueFile handle(OpenToLookAt(folder));
  if (!handle) return {};
  return FinalPathOf(handle.get());
}

// A full file path as the file is found: its folder by its final path, a
// short (8.3) name of an existing file made long. When the folder does not
// exist, the path as given.
std::wstring LongNameInFinalFolder(std::wstring path) {
  if (std::wstring long_path = StringFilledBy([&](wchar_t* buffer, DWORD size) {
        return GetLongPathNameW(path.c_str(), buffer, size);
      });
      !long_path.empty()) {
    path = long_path;
  }
  const size_t cut = path.find_last_of(kPathSeparators);
  if (cut == std::wstring::npos) return path;
  // The folder with its separator: "C:" alone would be the drive's current
  // folder.
  const std::wstring folder = FinalFolderPath(path.substr(0, cut + 1));
  return folder.empty() ? path : folder + kPathSeparator + path.substr(cut + 1);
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

std::optional<Identity> IdentityOf(HANDLE handle) { return Describe(handle, nullptr); }

std::optional<Identity> IdentityOf(const std::wstring& path) {
  win32::UniqueFile handle(OpenToLookAt(path));
  if (!handle) return std::nullopt;
  return IdentityOf(handle.get());
}

bool SameFile(const Identity& a, const Identity& b) {
  if (a.wide && b.wide)
    return a.wide_volume == b.wide_volume &&
           std::memcmp(a.wide_number, b.wide_number, sizeof a.wide_number) == 0;
  return a.volume == b.volume && a.number == b.number;
}

std::wstring OnlyName(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info) || info.nNumberOfLinks != 1) return {};
  const std::wstring name = FinalPathOf(handle);
  // "\\?\C:\...", on a drive that is no share mapped to a letter.
  if (name.size() < 7 || name.compare(0, 4, L"\\\\?\\") != 0 || name[5] != L':' || name[6] != L'\\')
    return {};
  switch (GetDriveTypeW(name.substr(4, 3).c_str())) {
    case DRIVE_FIXED:
    case DRIVE_REMOVABLE:
    case DRIVE_CDROM:
    case DRIVE_RAMDISK: return name;
    default: return {};
  }
}

TreeSearch::TreeSearch(std::vector<Identity> sought) : sought_(std::move(sought)) {
  for (const Identity& id : sought_) wide_ = wide_ || BeyondSixtyFourBits(id);
}

bool TreeSearch::IsSought(const Identity& id) const {
  for (const Identity& s : sought_)
    if (SameFile(id, s)) return true;
  return false;
}

TreeSearch::Result TreeSearch::In(const std::wstring& root) {
  struct Folder {
    std::wstring path;
    bool follow;  // through a link at its own name: the root only
  };
  std::vector<Folder> pending = {{root, true}};
  while (!pending.empty()) {
    const Folder folder = std::move(pending.back());
    pending.pop_back();
    // Reads the entries; others may do anything meanwhile.
    win32::UniqueFile handle(
        CreateFileW(folder.path.c_str(), FILE_LIST_DIRECTORY,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    /*lpSecurityAttributes=*/nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | (folder.follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
                    /*hTemplateFile=*/nullptr));
    if (!handle) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) continue;  // gone
      return kUnknown;
    }
    DWORD attributes = 0;
    const std::optional<Identity> id = Describe(handle.get(), &attributes);
    if (!id) return kUnknown;
    if (IsSought(*id)) return kFound;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) continue;  // a root that is a file
    if (!read_.insert(Key(*id)).second) continue;

    // The root's entries by its final path: where a link leads, in the form
    // without a length limit.
    std::wstring base = folder.path;
    if (folder.follow) {
      if (std::wstring final_path = FinalPathOf(handle.get()); !final_path.empty())
        base = std::move(final_path);
    }
    while (!base.empty() && IsPathSeparator(base.back())) base.pop_back();

    bool found = false;
    const bool read = ForEachEntry(handle.get(), wide_, [&](const Entry& entry) {
      if (entry.name == L"." || entry.name == L"..") return true;
      if (IsLink(entry)) return true;  // leads out of the tree
      const std::wstring path = base + kPathSeparator + std::wstring(entry.name);
      if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        pending.push_back({path, false});  // compared once opened
        return true;
      }
      if (entry.number == 0 && entry.wide_number == nullptr) {
        // No number in the listing: the file itself is asked.
        const std::optional<Identity> asked = IdentityOf(path);
        found = asked && IsSought(*asked);
        return !found;
      }
      Identity listed = *id;  // the folder's volume
      listed.number = entry.number;
      listed.wide = id->wide && entry.wide_number != nullptr;
      if (listed.wide)
        std::memcpy(listed.wide_number, entry.wide_number, sizeof listed.wide_number);
      found = IsSought(listed);
      return !found;
    });
    if (found) return kFound;
    if (!read) return kUnknown;
  }
  return kAbsent;
}

// The folders a full path lies in, the nearest first: "C:\a\b\x" gives
// "C:\a\b", "C:\a", "C:\".
std::vector<std::wstring> FoldersAbove(const std::wstring& full) {
  std::vector<std::wstring> folders;
  std::wstring path = full;
  for (;;) {
    while (!path.empty() && IsPathSeparator(path.back())) path.pop_back();
    const size_t cut = path.find_last_of(kPathSeparators);
    if (cut == std::wstring::npos) break;
    path.resize(cut);
    if (path.empty()) break;
    // "C:" alone would be the drive's current folder.
    folders.push_back(path.back() == L':' ? path + kPathSeparator : path);
  }
  return folders;
}

}  // namespace winpath
