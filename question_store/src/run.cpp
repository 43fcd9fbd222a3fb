#include <set>

#include "question_store/progress.h"
#include "question_store/update.h"

namespace qs {

void RemoveLeftovers(const std::wstring& folder, const LineList& list, FileSystem& fs) {
  std::set<std::wstring> folders = {PathIn(folder, kQuestionFolderPrefix)};
  for (int32_t i = 0; i < list.Count(); ++i)
    folders.insert(FolderOf(PathIn(folder, kQuestionFolderPrefix + list.Get(i)), L"\\/"));
  const std::wstring index = PathIn(folder, kIndexName);
  for (const std::wstring& f : folders) fs.RemoveLeftovers(f, index);
}

void RunUpdate(const LineList& update_list, FileSystem& fs, const Progress& progress) {
  const std::wstring folder = ProgramFolder(fs);
  CheckEntries(update_list, ProgramName(fs));
  ProgressScope scope(progress, 1 + update_list.Count());
  RemoveLeftovers(folder, update_list, fs);
  MergeIndex(folder, update_list, fs);
  StepDone();
  TransferAndCleanUp(folder, update_list, fs);
}

}  // namespace qs
