// A game folder with the program in it, for update tests on real files.
#pragma once

#include <map>
#include <string>

#include "question_store/update.h"
#include "test_support.h"

namespace testing_support {

class GameFolder {
 public:
  explicit GameFolder(bool with_question_folder = true)
      : GameFolder(std::string(), with_question_folder) {}
  // The folder inside `base` (empty: the system's temporary folder).
  explicit GameFolder(const std::string& base, bool with_question_folder = true)
      : dir_(base), program_(dir_.path()) {
    if (with_question_folder) MakeFolder(Path("Kysymys"));
  }
  // `relative` uses "\" as the program does.
  std::string Path(const std::string& relative) const { return dir_.path() + relative; }
  void Put(const std::string& relative, const std::string& bytes) const {
    WriteRaw(Path(relative), bytes);
  }
  std::string Get(const std::string& relative) const { return ReadRaw(Path(relative)); }
  bool Has(const std::string& relative) const { return Exists(Path(relative)); }

  // Reads update.pak as the window does at start.
  void Start(qs::FileSystem* fs = nullptr) { qs::ReadUpdateList(list, fs ? *fs : program_); }
  void Run(qs::FileSystem* fs = nullptr) { qs::RunUpdate(list, fs ? *fs : program_); }

  // Every file of the folder with its bytes; sub-folders as "name/".
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& name : ListTree(dir_.path())) files[name] = ReadRaw(dir_.path() + name);
    return files;
  }

  qs::FileSystem& program() { return program_; }

  qs::LineList list;

 private:
  ScratchFolder dir_;  // declared first: program_ is built from it
  ProgramInFolder program_;
};

}  // namespace testing_support
