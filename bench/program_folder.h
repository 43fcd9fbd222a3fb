// The real file layer with the program placed in a scratch folder, removed
// with everything in it at the end.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "question_store/file_system.h"

namespace bench {

class ScratchProgram : public qs::FileSystem {
 public:
  // A fresh folder inside `base` (default: the system's temporary folder).
  explicit ScratchProgram(std::filesystem::path base = {}) : base_(qs::DefaultFileSystem()) {
    if (base.empty()) base = std::filesystem::temp_directory_path();
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = base / ("update_bench_" + std::to_string(stamp));
    std::filesystem::create_directories(path_);
    folder_ = path_.string();
    folder_ += static_cast<char>(std::filesystem::path::preferred_separator);
  }
  ~ScratchProgram() override {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchProgram(const ScratchProgram&) = delete;
  ScratchProgram& operator=(const ScratchProgram&) = delete;

  // Ends with the separator.
  const std::string& folder() const { return folder_; }

  qs::IoResult ReadWhole(const std::string& p, std::string* b) override { return base_.ReadWhole(p, b); }
  qs::IoResult WriteWhole(const std::string& p, const std::string& b) override { return base_.WriteWhole(p, b); }
  bool IsFile(const std::string& p) override { return base_.IsFile(p); }
  void Delete(const std::string& p) override { base_.Delete(p); }
  std::string ExecutablePath() override { return folder_ + "update.exe"; }
  const char* FolderSeparators() const override { return base_.FolderSeparators(); }

 private:
  qs::FileSystem& base_;
  std::filesystem::path path_;
  std::string folder_;
};

}  // namespace bench
