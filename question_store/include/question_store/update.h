// The update: program folder and paths, the update list, the entry check,
// the index merge, the transfer and clean-up, and the run that strings them
// together.
#pragma once

#include <string>
#include <string_view>

#include "question_store/file_system.h"
#include "question_store/line_list.h"
#include "question_store/line_text.h"
#include "question_store/progress.h"

namespace qs {

inline constexpr const char kUpdateListName[] = "update.pak";
inline constexpr const char kIndexName[] = "Kysymys\\kysymys.lst";
inline constexpr const char kQuestionFolderPrefix[] = "Kysymys\\";
// The question folder's own name: kQuestionFolderPrefix without its separator.
inline constexpr std::string_view kQuestionFolderName(kQuestionFolderPrefix,
                                                      sizeof kQuestionFolderPrefix - 2);

// Every function takes the file layer it works on: only the program's entries
// (shell/) name the real one, DefaultFileSystem().

// The folder of the running program, ending with its separator.
std::wstring ProgramFolder(FileSystem& fs);

// The path of `relative` (bytes in the system's code page, as update.pak
// holds them) in `folder`: the folder followed directly by the name read in
// the code page. Nothing is inserted or normalised.
std::wstring PathIn(const std::wstring& folder, std::string_view relative);

// The running program's file name without its folder, in the system's code
// page; empty when the code page cannot write it (then no entry names it).
std::string ProgramName(FileSystem& fs);

// Reads program folder + "update.pak" into `list`.
void ReadUpdateList(LineList& list, FileSystem& fs);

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
// Throws RefusedEntry for the first entry that is refused.
void CheckEntries(const LineList& list, std::string_view program_name);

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

// Brings program folder + "Kysymys\kysymys.lst" up to date with `list`, or
// creates it from `list`. An index that is absent while a copy of it kept by
// a failed replace is there is put back first (CreateFailed for the index
// when it cannot be, and nothing changes).
void MergeIndex(const std::wstring& folder, const LineList& list, FileSystem& fs);

// The merge in memory, in time linear in the sizes of list and index: the
// same result as comparing each entry with every current line.
void MergeIndexLinear(const LineList& list, LineText& index);

// Copies each entry's file into the question folder, then deletes
// update.pak and each entry's source, outcomes ignored.
void TransferAndCleanUp(const std::wstring& folder, const LineList& list, FileSystem& fs);

// Removes the temporary files an ended run left in the folders a run over
// `list` writes to: the question folder and each destination's folder; the
// index's only while the index is there.
void RemoveLeftovers(const std::wstring& folder, const LineList& list, FileSystem& fs);

// Entry check, removal of leftovers, index merge, transfer and clean-up, in
// that order; a failure stops the run where it happened. Once the entries
// have passed the check, the run reports to `progress`, when given.
void RunUpdate(const LineList& update_list, FileSystem& fs, const Progress& progress = {});

}  // namespace qs
