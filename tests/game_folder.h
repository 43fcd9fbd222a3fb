// A game folder and the program's place in it, for update tests on real
// files.
#pragma once

#include <map>
#include <string>

#include "question_store/update.h"
#include "test_support.h"

namespace testing_support {

class GameFolder {
 public:
  explicit GameFolder(bool with_question_folder = true)
      : GameFolder(std::wstring(), with_question_folder) {}
  // The folder inside `base` (empty: the system's temporary folder).
  explicit GameFolder(const std::wstring& base, bool with_question_folder = true)
      : dir_(base), program_(qs::ProgramAt(dir_.path() + L"update.exe")) {
    if (with_question_folder) MakeFolder(Path("Kysymys"));
  }
  // Where the program puts `relative`: bytes in the system's code page, "\\"
  // as the separator, as update.pak names files.
  std::wstring Path(std::string_view relative) const { return qs::PathIn(dir_.path(), relative); }
  const std::wstring& folder() const { return dir_.path(); }
  void Put(std::string_view relative, const std::string& bytes) const {
    WriteRaw(Path(relative), bytes);
  }
  std::string Get(std::string_view relative) const { return ReadRaw(Path(relative)); }
  bool Has(std::string_view relative) const { return Exists(Path(relative)); }
  // Puts each file (relative names with "\\"; a name ending in "\\" is a
  // folder).
  void Lay(const std::map<std::string, std::string>& files) const {
    for (const auto& [name, bytes] : files) {
      if (name.back() == '\\')
        MakeFolder(Path(name.substr(0, name.size() - 1)));
      else
        Put(name, bytes);
    }
  }
  // `text` as UTF-8, the game folder in it written "@".
  std::string WithFolderAsAt(std::wstring text) const {
    const std::wstring folder = Path("");
    for (size_t at; (at = text.find(folder)) != std::wstring::npos;)
      text.replace(at, folder.size(), L"@");
    return qs::ToUtf8(text);
  }

  // Reads update.pak as the window does at start.
  void Start(qs::FileSystem& fs = RealFiles()) { qs::ReadUpdateList(folder(), list, fs); }
  void Run(qs::FileSystem& fs = RealFiles()) { qs::RunUpdate(program_, list, fs); }

  // Every file of the folder with its bytes; sub-folders as "name/".
  std::map<std::string, std::string> Snapshot() const { return ReadTree(dir_.path()); }

  // The program as started in this folder (named update.exe).
  const qs::ProgramPlace& program() const { return program_; }

  qs::LineList list;

 private:
  ScratchFolder dir_;  // declared first: program_ is built from it
  qs::ProgramPlace program_;
};

}  // namespace testing_support
