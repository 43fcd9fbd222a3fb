// The real file layer with the program placed in a chosen folder.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "question_store/file_system.h"

namespace bench {

class ProgramIn : public qs::FileSystem {
 public:
  // `folder` ends with the separator.
  explicit ProgramIn(std::string folder) : folder_(std::move(folder)), base_(qs::DefaultFileSystem()) {}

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

inline std::string WithSeparator(const std::filesystem::path& p) {
  return p.string() + static_cast<char>(std::filesystem::path::preferred_separator);
}

// The program in a fresh folder inside `base` (default: the system's
// temporary folder), removed with everything in it at the end.
class ScratchProgram : public ProgramIn {
 public:
  explicit ScratchProgram(const std::filesystem::path& base = {}) : ProgramIn(WithSeparator(Make(base))) {}
  ~ScratchProgram() override {
    std::error_code ec;
    std::filesystem::remove_all(folder(), ec);
  }
  ScratchProgram(const ScratchProgram&) = delete;
  ScratchProgram& operator=(const ScratchProgram&) = delete;

 private:
  static std::filesystem::path Make(std::filesystem::path base) {
    if (base.empty()) base = std::filesystem::temp_directory_path();
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const auto path = base / ("update_bench_" + std::to_string(stamp));
    std::filesystem::create_directories(path);
    return path;
  }
};

}  // namespace bench
