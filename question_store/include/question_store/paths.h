// The files beside the program: its folder, the fixed names, how a path is
// formed, and the update list read from update.pak.
#pragma once

#include <string>
#include <string_view>

#include "question_store/file_system.h"
#include "question_store/line_list.h"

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

// The path cut after its last character that is one of `separators` (that
// character included); empty when it holds none.
std::wstring FolderOf(const std::wstring& path, const wchar_t* separators);

}  // namespace qs
