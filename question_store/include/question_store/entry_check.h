// The entry check: every name of update.pak is looked at before any file is
// touched.
#pragma once

#include <string>
#include <string_view>

#include "question_store/code_page.h"
#include "question_store/line_list.h"

namespace qs {

// Why an entry is refused, or kSafe.
enum class EntryRefusal {
  kSafe,
  kOutside,         // a ".." component, a colon, or a device name: leaves the folders
  kQuestionFolder,  // its source lies inside the question folder
  kIndex,           // its destination is the question index
  kProgram,         // its source is the running program
  kTemporaryName,   // its name is one the file layer gives its temporary files
};
// Reads the entry the way Windows reads a path (any letter case, trailing
// dots and blanks of a component dropped, "." and empty components skipped,
// "/" as "\"). `program_name` is the executable's file name; a lead byte
// and the byte after it are one character, never a separator.
EntryRefusal CheckEntry(std::string_view entry, std::string_view program_name,
                        LeadBytePredicate is_lead_byte = IsLeadByte);
// The message of a refused entry.
std::wstring RefusalMessage(std::string_view entry, EntryRefusal refusal);
// Throws RefusedEntry for the first entry that is refused.
void CheckEntries(const LineList& list, std::string_view program_name);

}  // namespace qs
