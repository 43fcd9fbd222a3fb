#include <set>

#include "io_failures.h"
#include "question_store/entry_check.h"
#include "question_store/progress.h"
#include "question_store/update.h"

namespace qs {

void RemoveLeftovers(const std::wstring& folder, const LineList& list, FileSystem& fs) {
  std::set<std::wstring> folders = {PathIn(folder, kQuestionFolderPrefix)};
  for (int32_t i = 0; i < list.Count(); ++i)
    folders.insert(FolderOf(CopyPathIn(folder, list.Get(i))));
  const std::wstring index = PathIn(folder, kIndexName);
  for (const std::wstring& f : folders) fs.RemoveLeftovers(f, index);
}

void RunUpdate(const ProgramPlace& program, const LineList& update_list, FileSystem& fs,
               const ProgressCallback& progress) {
  const std::wstring& folder = program.folder;
  CheckEntries(update_list, ProgramName(program));
  // Nothing of the run leaves the game folder, whatever links stand in it.
  ConfinedTo confined(fs, folder);
  RunProgress report(progress, 1 + update_list.Count());
  // The file layer tells the report while this run works through it, and
  // never after.
  struct Handler {
    FileSystem& fs;
    explicit Handler(FileSystem& f, RunProgress& r) : fs(f) { fs.SetProgressHandler(&r); }
    ~Handler() { fs.SetProgressHandler(nullptr); }
  } handler(fs, report);
  CheckPlaces(folder, update_list, fs, &report);
  try {
    RemoveLeftovers(folder, update_list, fs);
    MergeIndex(folder, update_list, fs, &report);
    report.StepDone();
    TransferAndCleanUp(folder, update_list, fs, &report);
  } catch (...) {
    // What was written before the failure is made durable all the same.
    fs.FlushWritten();
    throw;
  }
  // Done only once everything written is on disk.
  if (const IoResult r = fs.FlushWritten(); r != IoResult::kOk)
    FileFailure(FileOperation::kFlush, {}, r).Throw();
}

}  // namespace qs
