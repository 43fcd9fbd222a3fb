#include "log_file.h"

#include <cstring>
#include <map>
#include <vector>

#include "question_store/code_page.h"
#include "question_store/update.h"

namespace unattended {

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

// The path made full as Windows makes it before opening it: from the current
// folder (or the drive's), "." and ".." resolved, trailing dots and blanks of
// the last component dropped. Empty when it cannot be made.
std::wstring FullPath(const std::wstring& path) {
  return Filled([&](wchar_t* buffer, DWORD size) {
    return GetFullPathNameW(path.c_str(), size, buffer, /*lpFilePart=*/nullptr);
  });
}

class Handle {
 public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  ~Handle() {
    if (valid()) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }
  void reset(HANDLE h) {
    if (valid()) CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_;
};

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
  Handle handle(OpenToLookAt(folder));
  if (!handle.valid()) return {};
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

bool NoLeadBytes(unsigned char) { return false; }

// What a file or folder is: its volume and its number there. The 128-bit
// form where the file system gives one (ReFS numbers do not fit in 64 bits),
// else the 64-bit one; two identities are compared in a form both have.
struct Identity {
  DWORD volume = 0;
  ULONGLONG number = 0;
  bool wide = false;
  ULONGLONG wide_volume = 0;
  unsigned char wide_number[16] = {};
};

// FILE_ID_INFO, which the headers give only for newer Windows versions.
struct FileIdInfo {
  ULONGLONG volume;
  unsigned char number[16];
};
constexpr auto kFileIdInfo = static_cast<FILE_INFO_BY_HANDLE_CLASS>(18);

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
  Handle handle(OpenToLookAt(path));
  if (!handle.valid()) return std::nullopt;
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

// What the log may not be, each with the reason a refusal gives.
struct Forbidden {
  std::wstring path;
  const wchar_t* reason;
  bool or_inside;  // nor lie inside it, when it is a folder
};

std::vector<Forbidden> ForbiddenPlaces(const qs::LineList* list) {
  qs::FileSystem& fs = qs::DefaultFileSystem();
  const std::wstring folder = qs::ProgramFolder(fs);
  std::vector<Forbidden> places = {
      {qs::PathIn(folder, qs::kQuestionFolderName), L"the question folder or a file inside it",
       true},
      {qs::PathIn(folder, qs::kIndexName), L"the question folder or a file inside it", false},
      {qs::PathIn(folder, qs::kUpdateListName), L"the update list", false},
      {fs.ExecutablePath(), L"the update program itself", false},
  };
  if (list == nullptr) {
    // Without the list, any file of the game folder may be part of the
    // delivery.
    places.push_back({folder, L"the game folder, while the update list cannot be read", true});
  } else {
    for (int32_t i = 0; i < list->Count(); ++i)
      places.push_back({qs::PathIn(folder, list->Get(i)), L"a file the update list names", false});
  }
  return places;
}

// The reason the log at `full` may not be written, by name: compared the way
// Windows opens names, after making the folders final. For a log that does
// not exist yet, this is all that can be compared.
const wchar_t* RefusalByName(const std::wstring& full, const std::vector<Forbidden>& places) {
  const std::string log = Comparable(AsFound(full));
  // Most places share a folder: each is looked up once.
  std::map<std::wstring, std::wstring> final_folders;
  for (const Forbidden& place : places) {
    std::wstring target = place.path;
    const size_t cut = target.find_last_of(L"\\/");
    if (cut != std::wstring::npos) {
      const std::wstring folder = target.substr(0, cut + 1);
      auto found = final_folders.find(folder);
      if (found == final_folders.end())
        found = final_folders.emplace(folder, FinalFolderPath(folder)).first;
      if (!found->second.empty()) target = found->second + L"\\" + target.substr(cut + 1);
    }
    const qs::PathRelation relation = qs::RelationOf(log, Comparable(target), NoLeadBytes);
    if (relation == qs::PathRelation::kSame ||
        (place.or_inside && relation == qs::PathRelation::kInside))
      return place.reason;
  }
  return nullptr;
}

// The reason by identity: the log (when `log` is given) against every place,
// and every folder that exists on the log's way against the folders, so that
// "inside" holds through any link.
const wchar_t* RefusalByIdentity(const std::optional<Identity>& log, const std::wstring& full,
                                 const std::vector<Forbidden>& places) {
  std::vector<std::optional<Identity>> ids;
  for (const Forbidden& place : places) ids.push_back(IdentityOf(place.path));
  if (log) {
    for (size_t i = 0; i < places.size(); ++i)
      if (ids[i] && Same(*log, *ids[i])) return places[i].reason;
  }
  for (const std::wstring& folder : FoldersAbove(full)) {
    const std::optional<Identity> id = IdentityOf(folder);
    if (!id) continue;
    for (size_t i = 0; i < places.size(); ++i)
      if (places[i].or_inside && ids[i] && Same(*id, *ids[i])) return places[i].reason;
  }
  return nullptr;
}

std::wstring Refusal(const wchar_t* reason, const std::wstring& full) {
  return L"Refused log file (" + std::wstring(reason) + L"): " + full;
}

constexpr DWORD kShareWithOtherWriters = FILE_SHARE_READ | FILE_SHARE_WRITE;

}  // namespace

std::optional<std::wstring> LogFile::Open(const std::wstring& path, const qs::LineList* list) {
  const std::wstring full = FullPath(path);
  if (full.empty()) return L"Refused log file (no full path can be made of it): " + path;
  const std::vector<Forbidden> places = ForbiddenPlaces(list);
  if (const wchar_t* reason = RefusalByName(full, places)) return Refusal(reason, full);

  // Appends only; others may read and append at the same time.
  Handle log(CreateFileW(full.c_str(), FILE_APPEND_DATA, kShareWithOtherWriters,
                         /*lpSecurityAttributes=*/nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         /*hTemplateFile=*/nullptr));
  if (!log.valid() && GetLastError() == ERROR_FILE_NOT_FOUND) {
    // No file yet: the folders on its way are all there is to look at.
    if (const wchar_t* reason = RefusalByIdentity(std::nullopt, full, places))
      return Refusal(reason, full);
    log.reset(CreateFileW(full.c_str(), FILE_APPEND_DATA, kShareWithOtherWriters,
                          /*lpSecurityAttributes=*/nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                          /*hTemplateFile=*/nullptr));
    if (!log.valid() && GetLastError() == ERROR_FILE_EXISTS) {
      // Made by someone else in the meantime: opened as an existing one.
      log.reset(CreateFileW(full.c_str(), FILE_APPEND_DATA, kShareWithOtherWriters,
                            /*lpSecurityAttributes=*/nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            /*hTemplateFile=*/nullptr));
    }
  }
  // The handle that will be written is the one checked; a log that cannot
  // be opened for appending is still checked, through a look at it.
  std::optional<Identity> id;
  if (log.valid()) {
    id = IdentityOf(log.get());
  } else {
    id = IdentityOf(full);
  }
  if (const wchar_t* reason = RefusalByIdentity(id, full, places)) return Refusal(reason, full);
  if (log.valid() && !id) return L"Refused log file (it could not be checked): " + full;
  handle_ = log.release();
  return std::nullopt;
}

void LogFile::Append(const std::wstring& line) {
  if (handle_ == INVALID_HANDLE_VALUE) return;
  const std::string bytes = qs::ToCodePageMarked(line);
  DWORD written = 0;
  WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
            /*lpOverlapped=*/nullptr);
}

LogFile::~LogFile() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

}  // namespace unattended
