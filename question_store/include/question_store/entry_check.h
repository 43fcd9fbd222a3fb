// The entry check: every name of update.pak is looked at before any file is
// touched.
#pragma once

#include <string>
#include <string_view>

#include "question_store/code_page.h"
#include "question_store/file_system.h"
#include "question_store/line_list.h"
#include "question_store/progress.h"

namespace qs {

// Why an entry is refused, or kSafe.
enum class EntryRefusal {
  kSafe,
  kOutside,         // a ".." component, a colon, or a device name: leaves the folders
  kQuestionFolder,  // its source lies inside the question folder
  kIndex,           // its destination is the question index
  kProgram,         // its source is the running program
  kTemporaryName,   // its name is one the file layer gives its temporary files
  kLink,            // a link, junction or mount point below the game folder takes its source
                    // or its copy elsewhere (found on the disk, not in the name)
  kSecondName,      // its source has another name (a hard link), which may lie anywhere on
                    // its volume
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

// kLink when what exists of the entry's source or copy in `folder` (the
// game folder, to which `fs` is confined) is reached through a link,
// junction or mount point; else kSafe.
EntryRefusal CheckEntryPlace(const std::wstring& folder, std::string_view entry, FileSystem& fs);

// Throws RefusedEntry when the question folder or the index is a link,
// junction or mount point (nothing of the store may be written then), or
// for the first entry CheckEntryPlace refuses.
// `progress`, when given, is told that the run is still working after each
// entry.
void CheckPlaces(const std::wstring& folder, const LineList& list, FileSystem& fs,
                 RunProgress* progress = nullptr);

// Confines `fs` to `folder` while it lives (FileSystem::Confine); the
// confinement before comes back after.
class ConfinedTo {
 public:
  ConfinedTo(FileSystem& fs, const std::wstring& folder) : fs_(fs), before_(fs.Confine(folder)) {}
  ~ConfinedTo() { fs_.Confine(before_); }
  ConfinedTo(const ConfinedTo&) = delete;
  ConfinedTo& operator=(const ConfinedTo&) = delete;

 private:
  FileSystem& fs_;
  std::wstring before_;
};

}  // namespace qs
