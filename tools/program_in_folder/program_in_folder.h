// The real file layer with the program placed in a chosen folder: tests and
// benchmarks run the update on a folder of their own this way.
#pragma once

#include <string>

#include "question_store/file_system_wrapper.h"

namespace testing_support {

class ProgramInFolder : public qs::FileSystemWrapper {
 public:
  // `folder` ends with the separator.
  explicit ProgramInFolder(std::wstring folder, qs::FileSystem& base = qs::DefaultFileSystem())
      : qs::FileSystemWrapper(base), folder_(std::move(folder)) {}
  const std::wstring& folder() const { return folder_; }

  std::wstring ExecutablePath() override { return folder_ + L"update.exe"; }

 private:
  std::wstring folder_;
};

}  // namespace testing_support
