// The copies into the question folder, the removal of the delivery, and the
// sweep of what an ended run left.
#pragma once

#include <string>

#include "question_store/file_system.h"
#include "question_store/line_list.h"

namespace qs {

// Copies each entry's file into the question folder, then deletes
// update.pak and each entry's source, outcomes ignored.
void TransferAndCleanUp(const std::wstring& folder, const LineList& list, FileSystem& fs);

// Removes the temporary files an ended run left in the folders a run over
// `list` writes to: the question folder and each destination's folder; the
// index's only while the index is there.
void RemoveLeftovers(const std::wstring& folder, const LineList& list, FileSystem& fs);

}  // namespace qs
