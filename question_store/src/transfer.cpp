#include "question_store/update.h"

namespace qs {

void TransferAndCleanUp(const std::string& folder, const LineList& list, LineText& buffer,
                        FileSystem& fs) {
  for (int32_t i = 0;; ++i) {
    const std::string& entry = list.Get(i);
    buffer.LoadFromFile(folder + entry, fs);
    buffer.SaveToFile(folder + kQuestionFolderPrefix + entry, fs);
    if (i + 1 >= list.Count()) break;
  }
  // Every copy is made; only now is the delivery removed.
  fs.Delete(folder + kUpdateListName);
  for (int32_t i = 0; i < list.Count(); ++i) fs.Delete(folder + list.Get(i));
}

void RunUpdate(const LineList& list, LineText& index, LineText& buffer, FileSystem& fs) {
  CheckEntries(list);
  const std::string folder = ProgramFolder(fs);
  MergeIndex(folder, list, index, fs);
  TransferAndCleanUp(folder, list, buffer, fs);
}

}  // namespace qs
