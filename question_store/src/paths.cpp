#include "question_store/update.h"

namespace qs {

std::wstring FolderOf(const std::wstring& path, const wchar_t* separators) {
  const size_t cut = path.find_last_of(separators);
  return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1);
}

std::wstring ProgramFolder(FileSystem& fs) {
  return FolderOf(fs.ExecutablePath(), fs.FolderSeparators());
}

std::wstring PathIn(const std::wstring& folder, std::string_view relative) {
  return folder + FromCodePage(relative);
}

std::string ProgramName(FileSystem& fs) {
  const std::wstring exe = fs.ExecutablePath();
  return ToCodePage(std::wstring_view(exe).substr(FolderOf(exe, fs.FolderSeparators()).size()))
      .value_or(std::string());
}

void ReadUpdateList(LineList& list, FileSystem& fs) {
  const std::wstring folder = ProgramFolder(fs);
  ConfinedTo confined(fs, folder);
  list.LoadFromFile(PathIn(folder, kUpdateListName), fs);
}

}  // namespace qs
