// The reference the linear merge is tested against; not part of the program.
#pragma once

#include "question_store/line_list.h"
#include "question_store/line_text.h"

namespace qs {

// Each entry compared with every current line of `index` (lines appended for
// earlier entries included), appended when none is equal.
void MergeIndexLiteral(const LineList& list, LineText& index);

}  // namespace qs
