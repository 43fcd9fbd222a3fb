#include <set>

#include "question_store/progress.h"
#include "question_store/update.h"

namespace qs {

void RemoveLeftovers(const std::string& folder, const LineList& list, FileSystem& fs) {
  std::set<std::string> folders = {folder + kQuestionFolderPrefix};
  for (int32_t i = 0; i < list.Count(); ++i)
    folders.insert(FolderOf(folder + kQuestionFolderPrefix + list.Get(i), "\\/"));
  for (const std::string& f : folders) fs.RemoveLeftovers(f, folder + kIndexName);
}

void RunUpdate(const LineList& update_list, FileSystem& fs, const Progress& progress) {
  const std::string exe = fs.ExecutablePath();
  const std::string folder = FolderOf(exe, fs.FolderSeparators());
  CheckEntries(update_list, std::string_view(exe).substr(folder.size()));
  ProgressScope scope(progress, 1 + update_list.Count());
  RemoveLeftovers(folder, update_list, fs);
  MergeIndex(folder, update_list, fs);
  StepDone();
  TransferAndCleanUp(folder, update_list, fs);
}

}  // namespace qs
