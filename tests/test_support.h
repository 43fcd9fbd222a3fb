// Helpers shared by the core tests: scratch folders, raw file access and a
// file layer that places the program in a chosen folder.
#pragma once

#include <string>
#include <vector>

#include "program_in_folder.h"
#include "question_store/file_system.h"

namespace testing_support {

// The path separator the program's own paths use on this platform.
#ifdef _WIN32
inline constexpr char kSep = '\\';
#else
inline constexpr char kSep = '/';
#endif

// The real file layer, which the tests on scratch folders pass where the
// core asks for one.
inline qs::FileSystem& RealFiles() { return qs::DefaultFileSystem(); }

// A fresh folder, removed with everything in it at the end of the test.
class ScratchFolder {
 public:
  ScratchFolder();
  // A fresh folder inside `base` (ending with the separator; empty: the
  // system's temporary folder).
  explicit ScratchFolder(const std::string& base);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  // Ends with the separator.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void WriteRaw(const std::string& path, const std::string& bytes);
// Throws std::runtime_error when the file cannot be read.
std::string ReadRaw(const std::string& path);
bool Exists(const std::string& path);
void MakeFolder(const std::string& path);
void MakeReadOnly(const std::string& path, bool read_only);
// True when no one has the right to write the file (on Windows: read-only).
bool IsReadOnly(const std::string& path);
// Sets the file's last write to `seconds` before now.
void MakeOlder(const std::string& path, int seconds);
// Names of the entries of a folder, sorted; sub-folders end with "/".
std::vector<std::string> ListFolder(const std::string& path);
// Every file below the folder, relative, sorted.
std::vector<std::string> ListTree(const std::string& path);
// True when the OS refuses to open a read-only file for writing for us
// (root ignores the mode, natively and under Wine).
bool ReadOnlyIsEnforced();
std::string Hex(const std::string& bytes);

// Code page 932 (Shift JIS): lead bytes 0x81-0x9F and 0xE0-0xFC; the trail
// byte may be 0x5C, the backslash.
inline bool ShiftJisLeadByte(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

}  // namespace testing_support
