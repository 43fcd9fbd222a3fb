#include "log_file.h"

#include <cstring>
#include <map>
#include <vector>

#include "question_store/code_page.h"
#include "question_store/update.h"
#include "windows_paths.h"

namespace unattended {

namespace {

using winpath::AsFound;
using winpath::Comparable;
using winpath::FinalFolderPath;
using winpath::FoldersAbove;
using winpath::FullPath;
using winpath::Identity;
using winpath::IdentityOf;
using winpath::Same;

// The comparable form is UTF-8, which has no lead bytes.
bool NoLeadBytes(unsigned char) { return false; }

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
// `ids` are the places' own, in their order (nothing for one that is not
// there).
const wchar_t* RefusalByIdentity(const std::optional<Identity>& log, const std::wstring& full,
                                 const std::vector<Forbidden>& places,
                                 const std::vector<std::optional<Identity>>& ids) {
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
  std::vector<std::optional<Identity>> ids;
  for (const Forbidden& place : places) ids.push_back(IdentityOf(place.path));

  // Appends only; others may read and append at the same time.
  forms::UniqueFile log(CreateFileW(full.c_str(), FILE_APPEND_DATA, kShareWithOtherWriters,
                                    /*lpSecurityAttributes=*/nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL,
                                    /*hTemplateFile=*/nullptr));
  if (!log && GetLastError() == ERROR_FILE_NOT_FOUND) {
    // No file yet: the folders on its way are all there is to look at.
    if (const wchar_t* reason = RefusalByIdentity(std::nullopt, full, places, ids))
      return Refusal(reason, full);
    log.reset(CreateFileW(full.c_str(), FILE_APPEND_DATA, kShareWithOtherWriters,
                          /*lpSecurityAttributes=*/nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                          /*hTemplateFile=*/nullptr));
    if (!log && GetLastError() == ERROR_FILE_EXISTS) {
      // Made by someone else in the meantime: opened as an existing one.
      log.reset(CreateFileW(full.c_str(), FILE_APPEND_DATA, kShareWithOtherWriters,
                            /*lpSecurityAttributes=*/nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            /*hTemplateFile=*/nullptr));
    }
  }
  // The handle that will be written is the one checked; a log that cannot
  // be opened for appending is still checked, through a look at it.
  std::optional<Identity> id;
  if (log) {
    id = IdentityOf(log.get());
  } else {
    id = IdentityOf(full);
  }
  if (const wchar_t* reason = RefusalByIdentity(id, full, places, ids))
    return Refusal(reason, full);
  if (log && !id) return L"Refused log file (it could not be checked): " + full;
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
