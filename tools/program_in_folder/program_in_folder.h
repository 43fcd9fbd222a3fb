// The real file layer with the program placed in a chosen folder: tests and
// benchmarks run the update on a folder of their own this way.
#pragma once

#include <string>

#include "question_store/file_system.h"

namespace testing_support {

class ProgramInFolder : public qs::FileSystem {
 public:
  // `folder` ends with the separator.
  explicit ProgramInFolder(std::string folder, qs::FileSystem& base = qs::DefaultFileSystem())
      : folder_(std::move(folder)), base_(base) {}
  const std::string& folder() const { return folder_; }

  qs::IoResult ReadWhole(const std::string& p, std::string* b) override { return base_.ReadWhole(p, b); }
  qs::IoResult WriteWhole(const std::string& p, const std::string& b) override { return base_.WriteWhole(p, b); }
  bool IsFile(const std::string& p) override { return base_.IsFile(p); }
  void Delete(const std::string& p) override { base_.Delete(p); }
  std::string ExecutablePath() override { return folder_ + "update.exe"; }
  const char* FolderSeparators() const override { return base_.FolderSeparators(); }

 private:
  std::string folder_;
  qs::FileSystem& base_;
};

}  // namespace testing_support
