/*
 * Takes a program's path apart and builds the paths of a run by plain concatenation. This works
 * because FolderOf keeps the final separator, so a folder passed to PathIn or CopyPathIn must end
 * with one or be empty.
 */
#include "question_store/update.h"

namespace qs {

std::wstring FolderOf(const std::wstring& path, const wchar_t* separators) {
  const size_t cut = path.find_last_of(separators);
  return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1);
}

ProgramPlace ProgramAt(const std::wstring& executable) {
  std::wstring folder = FolderOf(executable);
  std::wstring file_name = executable.substr(folder.size());
  // The name was cut by the folder's length above, so the folder can be moved from now.
  return {std::move(folder), std::move(file_name), executable};
}

ProgramPlace InFolder(const ProgramPlace& program, const std::wstring& folder) {
  ProgramPlace moved = program;
  // Only the folder changes; the file name and the executable's path still tell of the running
  // program.
  moved.folder = folder;
  return moved;
}

std::string ProgramName(const ProgramPlace& program) {
  return ToCodePage(program.file_name).value_or(std::string());
}

std::wstring PathIn(const std::wstring& folder, std::string_view relative) {
  return folder + FromCodePage(relative);
}

std::wstring CopyPathIn(const std::wstring& folder, std::string_view entry) {
  return PathIn(folder, kQuestionFolderPrefix + std::string(entry));
}

void ReadUpdateList(const std::wstring& folder, LineList& list, FileSystem& fs) {
  // Declared before the load so that it is in place until the list has been read.
  ConfinedTo confined(fs, folder);
  list.LoadFromFile(PathIn(folder, kUpdateListName), fs);
}

}  // namespace qs
