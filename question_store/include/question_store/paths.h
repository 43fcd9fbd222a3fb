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

// Where the program runs: the game folder it updates and its own file name.
// Found once at start (ProgramAt, from the running executable's full name)
// and passed to everything that works on the folder. The game folder is the
// program's own unless an unattended run names another (InFolder).
struct ProgramPlace {
  std::wstring folder;      // the game folder, ending with its separator; empty: the current folder
  std::wstring file_name;   // every character as the system holds it; no entry may name it
  std::wstring executable;  // the program's full file name, wherever it lies
};

// The characters that end a folder's name in a path: either slash.
inline constexpr wchar_t kSlashes[] = L"\\/";

// The characters after which a path's folder ends, as Windows reads a path:
// either slash, and the colon of a drive ("C:update.exe").
inline constexpr wchar_t kFolderSeparators[] = L"\\/:";

// The path cut after its last character that is one of `separators` (that
// character included); empty when it holds none.
std::wstring FolderOf(const std::wstring& path, const wchar_t* separators = kFolderSeparators);

// The place of the program whose full file name is `executable`: its folder
// (FolderOf) and the rest.
ProgramPlace ProgramAt(const std::wstring& executable);

// The same program working on the game folder `folder` (ending with its
// separator) instead of its own.
ProgramPlace InFolder(const ProgramPlace& program, const std::wstring& folder);

// The program's file name in the system's code page; empty when the code
// page cannot write it (then no entry names it).
std::string ProgramName(const ProgramPlace& program);

// The path of `relative` (bytes in the system's code page, as update.pak
// holds them) in `folder`: the folder followed directly by the name read in
// the code page. Nothing is inserted or normalised.
std::wstring PathIn(const std::wstring& folder, std::string_view relative);

// Where the run puts the copy of `entry`: the same name in the question
// folder of `folder`.
std::wstring CopyPathIn(const std::wstring& folder, std::string_view entry);

// Reads `folder` + "update.pak" into `list`.
void ReadUpdateList(const std::wstring& folder, LineList& list, FileSystem& fs);

}  // namespace qs
