// The copies into the question folder, the removal of the delivery, and the
// sweep of what an ended run left.
#pragma once

#include <string>

#include "question_store/file_system.h"
#include "question_store/line_list.h"
#include "question_store/progress.h"

namespace qs {

// Copies each entry's file into the question folder, then deletes
// update.pak and each entry's source, outcomes ignored.
// `progress`, when given, is told each copy as a step done and each deletion.
void TransferAndCleanUp(const std::wstring& folder, const LineList& list, FileSystem& fs,
                        RunProgress* progress = nullptr);

// Removes the temporary files an ended run left in the folders a run over
// `list` writes to: the question folder and each destination's folder; the
// index's only while the index is there.
void RemoveLeftovers(const std::wstring& folder, const LineList& list, FileSystem& fs);

}  // namespace qs
