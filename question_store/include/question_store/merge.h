// The merge of the update list into the question index.
#pragma once

#include <string>

#include "question_store/file_system.h"
#include "question_store/line_list.h"
#include "question_store/line_text.h"
#include "question_store/progress.h"

namespace qs {

// Brings program folder + "Kysymys\kysymys.lst" up to date with `list`, or
// creates it from `list`. An index that is absent while a copy of it kept by
// a failed replace is there is put back first (CreateFailed for the index
// when it cannot be, and nothing changes).
// `progress`, when given, is told while a long merge works.
void MergeIndex(const std::wstring& folder, const LineList& list, FileSystem& fs,
                RunProgress* progress = nullptr);

// The merge in memory, in time linear in the sizes of list and index: the
// same result as comparing each entry with every current line.
void MergeIndexLinear(const LineList& list, LineText& index, RunProgress* progress = nullptr);

}  // namespace qs
