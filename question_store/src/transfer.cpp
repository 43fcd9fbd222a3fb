#include "question_store/progress.h"
#include "question_store/update.h"

namespace qs {

void TransferAndCleanUp(const std::wstring& folder, const LineList& list, FileSystem& fs,
                        RunProgress* progress) {
  LineText buffer;
  // The count is looked at only after an entry is handled: an empty list
  // fails at entry 0 with "List index out of bounds (0)".
  for (int32_t i = 0;; ++i) {
    const std::string& entry = list.Get(i);
    buffer.LoadFromFile(PathIn(folder, entry), fs);
    buffer.SaveToFile(CopyPathIn(folder, entry), fs);
    if (progress != nullptr) progress->StepDone();
    if (i + 1 >= list.Count()) break;
  }
  // Every copy is made; only now is the delivery removed.
  fs.Delete(PathIn(folder, kUpdateListName));
  for (int32_t i = 0; i < list.Count(); ++i) {
    fs.Delete(PathIn(folder, list.Get(i)));
    if (progress != nullptr) progress->StillWorking();
  }
}

}  // namespace qs
