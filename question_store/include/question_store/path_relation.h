// Where one full Windows path lies against another, by name.
#pragma once

#include <string_view>

#include "question_store/code_page.h"

namespace qs {

// Where a full path lies against another.
enum class PathRelation {
  kElsewhere,
  kSame,    // both name the same file or folder
  kInside,  // the path lies inside the other, a folder
};
// Reads both full paths the way Windows opens them: the entry check's
// reading of components, ".." taking back the component before it, a stream
// name (":name") dropped, a "\\?\" or "\\.\" prefix dropped ("\\?\UNC\" as
// "\\"). Letter case is ignored for ASCII letters only. Expects no relative
// path: make it full first (GetFullPathName).
PathRelation RelationOf(std::string_view path, std::string_view target,
                        LeadBytePredicate is_lead_byte = IsLeadByte);

}  // namespace qs
