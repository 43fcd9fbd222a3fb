// Helpers shared by the core tests: scratch folders and raw file access.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "question_store/file_system.h"

namespace testing_support {

// The path separator the program's own paths use on this platform.
#ifdef _WIN32
inline constexpr wchar_t kSep = L'\\';
#else
inline constexpr wchar_t kSep = L'/';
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
  explicit ScratchFolder(const std::wstring& base);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  // Ends with the separator.
  const std::wstring& path() const { return path_; }

 private:
  std::wstring path_;
};

void WriteRaw(const std::wstring& path, const std::string& bytes);
// Throws std::runtime_error when the file cannot be read.
std::string ReadRaw(const std::wstring& path);
bool Exists(const std::wstring& path);
void MakeFolder(const std::wstring& path);
void RemoveFile(const std::wstring& path);
void MakeReadOnly(const std::wstring& path, bool read_only);
// True when no one has the right to write the file (on Windows: read-only).
bool IsReadOnly(const std::wstring& path);
// Sets the file's last write to `seconds` before now.
void MakeOlder(const std::wstring& path, int seconds);
// Names of the entries of a folder as UTF-8, sorted; sub-folders end with "/".
std::vector<std::string> ListFolder(const std::wstring& path);
// Every file below the folder, relative (UTF-8, "/" between folders), with
// its bytes.
std::map<std::string, std::string> ReadTree(const std::wstring& path);
// Every file below the folder, relative, sorted.
std::vector<std::string> ListTree(const std::wstring& path);
// True when the OS refuses to open a read-only file for writing for us
// (root ignores the mode, natively and under Wine).
bool ReadOnlyIsEnforced();
std::string Hex(const std::string& bytes);
// A path for messages of the tests themselves.
std::string Shown(const std::wstring& path);

// Code page 932 (Shift JIS): lead bytes 0x81-0x9F and 0xE0-0xFC; the trail
// byte may be 0x5C, the backslash.
inline bool ShiftJisLeadByte(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

}  // namespace testing_support
