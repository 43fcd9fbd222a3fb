// The program placed in a scratch folder for a benchmark.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "program_in_folder.h"

namespace bench {

using ProgramIn = testing_support::ProgramInFolder;

inline std::string WithSeparator(const std::filesystem::path& p) {
  return p.string() + static_cast<char>(std::filesystem::path::preferred_separator);
}

// The program in a fresh folder inside `base` (default: the system's
// temporary folder), removed with everything in it at the end.
class ScratchProgram : public ProgramIn {
 public:
  explicit ScratchProgram(const std::filesystem::path& base = {})
      : ProgramIn(WithSeparator(Make(base))) {}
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
