// The program placed in a scratch folder for a benchmark.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "question_store/paths.h"

namespace bench {

inline std::string WithSeparator(const std::filesystem::path& p) {
  return p.string() + static_cast<char>(std::filesystem::path::preferred_separator);
}

// The folder as the file layer takes it.
inline std::wstring WideWithSeparator(const std::filesystem::path& p) {
#ifdef _WIN32
  return p.wstring() + L'\\';
#else
  return qs::FromCodePage(WithSeparator(p));
#endif
}

// The program in a fresh folder inside `base` (default: the system's
// temporary folder), removed with everything in it at the end.
class ScratchProgram {
 public:
  explicit ScratchProgram(const std::filesystem::path& base = {})
      : path_(Make(base)),
        dir_(WithSeparator(path_)),
        program_(qs::ProgramAt(WideWithSeparator(path_) + L"update.exe")) {}
  ~ScratchProgram() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // The folder for the benchmark's own file calls, ending with the separator.
  const std::string& dir() const { return dir_; }
  // The program's place, as the core takes it.
  const qs::ProgramPlace& program() const { return program_; }
  ScratchProgram(const ScratchProgram&) = delete;
  ScratchProgram& operator=(const ScratchProgram&) = delete;

 private:
  std::filesystem::path path_;
  std::string dir_;
  qs::ProgramPlace program_;

  static std::filesystem::path Make(std::filesystem::path base) {
    if (base.empty()) base = std::filesystem::temp_directory_path();
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const auto path = base / ("update_bench_" + std::to_string(stamp));
    std::filesystem::create_directories(path);
    return path;
  }
};

}  // namespace bench
