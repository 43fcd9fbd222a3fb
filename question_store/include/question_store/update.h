// The update: program folder and paths, the update list, the entry check,
// the index merge, the transfer and clean-up, and the run that strings them
// together.
#pragma once

#include <string>
#include <string_view>

#include "question_store/file_system.h"
#include "question_store/line_list.h"
#include "question_store/line_text.h"

namespace qs {

inline constexpr const char kUpdateListName[] = "update.pak";
inline constexpr const char kIndexName[] = "Kysymys\\kysymys.lst";
inline constexpr const char kQuestionFolderPrefix[] = "Kysymys\\";

// The executable's full name cut after its last separator (that character
// included); empty when it holds none. Trailing bytes of double-byte
// characters are never taken for a separator.
std::string FolderOf(const std::string& exe_path, const char* separators);
// The folder of the running program, ending with its separator.
std::string ProgramFolder(FileSystem& fs = DefaultFileSystem());

// Reads program folder + "update.pak" into `list`.
void ReadUpdateList(LineList& list, FileSystem& fs = DefaultFileSystem());

// False for an entry with a ".." component, a colon, or a reserved device
// name as a component.
bool IsSafeEntry(std::string_view entry);
// Throws EUnsafeEntry for the first entry that is not safe.
void CheckEntries(const LineList& list);

// Brings program folder + "Kysymys\kysymys.lst" up to date with `list`, or
// creates it from `list`.
void MergeIndex(const std::string& folder, const LineList& list,
                FileSystem& fs = DefaultFileSystem());

// The literal merge rule (each entry compared with every current line), kept
// as the reference the linear merge is tested against. Works in memory.
void MergeIndexLiteral(const LineList& list, LineText& index);
// The linear merge in memory; the same result as MergeIndexLiteral.
void MergeIndexLinear(const LineList& list, LineText& index);

// Copies each entry's file into the question folder, then deletes
// update.pak and each entry's source, outcomes ignored.
void TransferAndCleanUp(const std::string& folder, const LineList& list,
                        FileSystem& fs = DefaultFileSystem());

// Entry check, index merge, transfer and clean-up, in that order; a failure
// stops the run where it happened.
void RunUpdate(const LineList& update_list, FileSystem& fs = DefaultFileSystem());

}  // namespace qs
