// The update run: entry check, sweep, merge, transfer and clean-up.
#pragma once

#include "question_store/file_system.h"
#include "question_store/line_list.h"
#include "question_store/paths.h"
#include "question_store/progress.h"

namespace qs {

// Entry check, removal of leftovers, index merge, transfer and clean-up, in
// that order, in the program's folder; a failure stops the run where it
// happened. Once the entries have passed the check, the run reports to
// `progress`, when given: it holds a RunProgress for its duration and
// makes it the file layer's progress handler until it returns. The run ends by making every folder
// it wrote into durable: ShortWrite "Stream write error" when that fails.
void RunUpdate(const ProgramPlace& program, const LineList& update_list, FileSystem& fs,
               const ProgressCallback& progress = {});

}  // namespace qs
