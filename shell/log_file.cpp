#include "log_file.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "path_separators.h"
#include "question_store/code_page.h"
#include "question_store/update.h"
#include "windows_paths.h"

namespace unattended {

namespace {

using winpath::Comparable;
using winpath::FinalFolderPath;
using winpath::FoldersAbove;
using winpath::FullPath;
using winpath::Identity;
using winpath::IdentityOf;
using winpath::LongNameInFinalFolder;
using winpath::OnlyName;
using winpath::OpenToLookAt;
using winpath::SameFile;
using winpath::TreeSearch;

// The comparable form is UTF-8, which has no lead bytes.
bool NoLeadBytes(unsigned char) { return false; }

// What the log may not be, each with the reason a refusal gives.
struct Forbidden {
  std::wstring path;
  const wchar_t* reason;
  bool or_inside;  // nor lie inside it, when it is a folder
};

std::vector<Forbidden> ForbiddenPlaces(const qs::ProgramPlace& program, const qs::LineList* list) {
  const std::wstring& folder = program.folder;
  std::vector<Forbidden> places = {
      {qs::PathIn(folder, qs::kQuestionFolderName), L"the question folder or a file inside it",
       true},
      {qs::PathIn(folder, qs::kIndexName), L"the question folder or a file inside it", false},
      {qs::PathIn(folder, qs::kUpdateListName), L"the update list", false},
      {program.executable, L"the update program itself", false},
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
  const std::string log = Comparable(LongNameInFinalFolder(full));
  // Most places share a folder: each is looked up once.
  std::map<std::wstring, std::wstring> final_folders;
  for (const Forbidden& place : places) {
    std::wstring target = place.path;
    const size_t cut = target.find_last_of(kPathSeparators);
    if (cut != std::wstring::npos) {
      const std::wstring folder = target.substr(0, cut + 1);
      auto found = final_folders.find(folder);
      if (found == final_folders.end())
        found = final_folders.emplace(folder, FinalFolderPath(folder)).first;
      if (!found->second.empty()) target = found->second + kPathSeparator + target.substr(cut + 1);
    }
    const qs::PathRelation relation = qs::RelationOf(log, Comparable(target), NoLeadBytes);
    if (relation == qs::PathRelation::kSame ||
        (place.or_inside && relation == qs::PathRelation::kInside))
      return place.reason;
  }
  return nullptr;
}

constexpr wchar_t kNotChecked[] = L"it could not be checked";

// The reason by identity: the log (`log`, when it exists) against every
// place, and against every file and folder of the trees that may not hold it
// (the question folder; while the list cannot be read, the game folder).
// `only_name` is the log's name when it has no other; the log then lies in a
// tree only when that name does. Otherwise the trees are searched by number
// for the log and for every folder that exists on its way, so that a hard
// link, a share of this computer or a new file in any folder of theirs is
// known whatever its path. `ids` are the places' own, in their order
// (nothing for one that is not there). kNotChecked when a folder of the trees
// cannot be read.
const wchar_t* RefusalByIdentity(const std::optional<Identity>& log, const std::wstring& only_name,
                                 const std::wstring& full, const std::vector<Forbidden>& places,
                                 const std::vector<std::optional<Identity>>& ids) {
  if (log) {
    for (size_t i = 0; i < places.size(); ++i)
      if (ids[i] && SameFile(*log, *ids[i])) return places[i].reason;
  }
  if (log && !only_name.empty()) {
    const std::string name = Comparable(only_name);
    bool placed = true;  // every tree there was found by its final path
    for (size_t i = 0; i < places.size() && placed; ++i) {
      if (!places[i].or_inside) continue;
      const std::wstring tree = FinalFolderPath(places[i].path);
      if (tree.empty()) {
        placed = !ids[i];  // not there, or there but not found so
        continue;
      }
      const qs::PathRelation relation = qs::RelationOf(name, Comparable(tree), NoLeadBytes);
      if (relation == qs::PathRelation::kSame || relation == qs::PathRelation::kInside)
        return places[i].reason;
    }
    if (placed) return nullptr;
  }
  std::vector<Identity> sought;
  if (log) sought.push_back(*log);
  for (const std::wstring& folder : FoldersAbove(full)) {
    if (const std::optional<Identity> id = IdentityOf(folder)) sought.push_back(*id);
  }
  // One pass over each folder of the trees: a hard link from elsewhere to
  // any file in them has that file's number.
  TreeSearch search(std::move(sought));
  for (const Forbidden& place : places) {
    if (!place.or_inside) continue;
    switch (search.In(place.path)) {
      case TreeSearch::kFound: return place.reason;
      case TreeSearch::kUnknown: return kNotChecked;
      case TreeSearch::kAbsent: break;
    }
  }
  return nullptr;
}

std::wstring Refusal(const wchar_t* reason, const std::wstring& full) {
  return L"Refused log file (" + std::wstring(reason) + L"): " + full;
}

constexpr DWORD kShareWithOtherWriters = FILE_SHARE_READ | FILE_SHARE_WRITE;

// A device (NUL, a console, a serial port) or a pipe: no file of any folder,
// so never the store.
bool IsDeviceOrPipe(HANDLE handle) {
  const DWORD type = GetFileType(handle);
  return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

// A named pipe: "\\.\pipe\NAME", or a server's "\\SERVER\pipe\NAME".
bool IsPipeName(const std::wstring& full) {
  if (full.compare(0, 2, L"\\\\") != 0) return false;
  const size_t server_end = full.find(L'\\', 2);
  if (server_end == std::wstring::npos) return false;
  const size_t pipe_end = full.find(L'\\', server_end + 1);
  if (pipe_end == std::wstring::npos || pipe_end + 1 == full.size()) return false;
  std::wstring word = full.substr(server_end + 1, pipe_end - server_end - 1);
  for (wchar_t& c : word) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return word == L"pipe";
}

// An existing log opened for appending; others may read and append at the
// same time.
HANDLE OpenExisting(const std::wstring& full) {
  if (IsPipeName(full)) {
    // A pipe has no end to append to, and its client needs the right to write.
    win32::UniqueFile pipe(CreateFileW(full.c_str(), FILE_WRITE_DATA, kShareWithOtherWriters,
                                       /*lpSecurityAttributes=*/nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, /*hTemplateFile=*/nullptr));
    if (!pipe) return INVALID_HANDLE_VALUE;
    if (IsDeviceOrPipe(pipe.get())) return pipe.release();
    // Anything else is a file, written only at its end.
  }
  return CreateFileW(full.c_str(), FILE_APPEND_DATA, kShareWithOtherWriters,
                     /*lpSecurityAttributes=*/nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                     /*hTemplateFile=*/nullptr);
}

const wchar_t* ResultWord(ExitStatus status) {
  switch (status) {
    case kDone: return L"done";
    case kListNotRead: return L"update list not read";
    case kUpdateFailed: return L"update failed";
    case kProgramRefused: return L"program refused";
    default: return L"unexpected failure";
  }
}

// A log field that holds no tab, CR or LF.
std::wstring LogField(const std::wstring& text) {
  std::wstring field;
  for (wchar_t c : text) {
    switch (c) {
      case L'\t': field += L"<TAB>"; break;
      case L'\r': field += L"<CR>"; break;
      case L'\n': field += L"<LF>"; break;
      case L'<': field += L"<LT>"; break;
      default: field += c;
    }
  }
  return field;
}

std::wstring LogLine(const std::wstring& time, const std::wstring& folder,
                     const std::wstring& result, const std::wstring& message) {
  return LogField(time) + L"\t" + LogField(folder) + L"\t" + LogField(result) + L"\t" +
         LogField(message) + L"\r\n";
}

}  // namespace

std::wstring LogLines(const Outcome& outcome, bool check, const std::wstring& time,
                      const std::wstring& folder) {
  const std::wstring status = std::to_wstring(outcome.status) + L" ";
  if (!check) return LogLine(time, folder, status + ResultWord(outcome.status), outcome.message);
  std::wstring lines =
      LogLine(time, folder, status + L"check: " + ResultWord(outcome.status), outcome.message);
  for (const std::wstring& f : outcome.further_failures)
    lines += LogLine(time, folder, L"check: further failure", f);
  for (const std::wstring& w : outcome.warnings)
    lines += LogLine(time, folder, L"check: warning", w);
  return lines;
}

std::wstring LogTime() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  wchar_t text[32];
  std::swprintf(text, sizeof text / sizeof text[0], L"%04u-%02u-%02u %02u:%02u:%02u", t.wYear,
                t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
  return text;
}

std::optional<std::wstring> LogFile::Open(const std::wstring& path, const qs::ProgramPlace& program,
                                          const qs::LineList* list) {
  const std::wstring full = FullPath(path);
  if (full.empty()) return L"Refused log file (no full path can be made of it): " + path;
  const std::vector<Forbidden> places = ForbiddenPlaces(program, list);
  if (const wchar_t* reason = RefusalByName(full, places)) return Refusal(reason, full);

  win32::UniqueFile log(OpenExisting(full));
  const DWORD open_error = log ? ERROR_SUCCESS : GetLastError();
  if (log && IsDeviceOrPipe(log.get())) {
    handle_ = std::move(log);
    return std::nullopt;
  }
  std::vector<std::optional<Identity>> ids;
  for (const Forbidden& place : places) ids.push_back(IdentityOf(place.path));

  if (!log && open_error == ERROR_FILE_NOT_FOUND) {
    // No file yet: the folders on its way are all there is to look at.
    if (const wchar_t* reason = RefusalByIdentity(std::nullopt, L"", full, places, ids))
      return Refusal(reason, full);
    // Appends only; others may read and append at the same time.
    log.reset(CreateFileW(full.c_str(), FILE_APPEND_DATA, kShareWithOtherWriters,
                          /*lpSecurityAttributes=*/nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                          /*hTemplateFile=*/nullptr));
    if (!log && GetLastError() == ERROR_FILE_EXISTS) {
      // Made by someone else in the meantime: opened as an existing one.
      log.reset(OpenExisting(full));
      if (log && IsDeviceOrPipe(log.get())) {
        handle_ = std::move(log);
        return std::nullopt;
      }
    }
  }
  // The handle that will be written is the one checked; a log that cannot
  // be opened for appending is still checked, through a look at it.
  win32::UniqueFile looked;
  if (!log) looked.reset(OpenToLookAt(full));
  const HANDLE checked = log ? log.get() : looked.get();
  std::optional<Identity> id;
  std::wstring only_name;
  if (checked != INVALID_HANDLE_VALUE) {
    id = IdentityOf(checked);
    only_name = OnlyName(checked);
  }
  const wchar_t* reason = RefusalByIdentity(id, only_name, full, places, ids);
  // What cannot be checked is refused only where a line would be written.
  if (reason != nullptr && (reason != kNotChecked || log)) return Refusal(reason, full);
  if (log && !id) return Refusal(kNotChecked, full);
  handle_ = std::move(log);
  return std::nullopt;
}

void LogFile::Append(const std::wstring& line) {
  if (!handle_) return;
  const std::string bytes = qs::ToCodePageMarked(line);
  DWORD written = 0;
  WriteFile(handle_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
            /*lpOverlapped=*/nullptr);
}

}  // namespace unattended
