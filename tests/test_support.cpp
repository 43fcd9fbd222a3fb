/*
 * Gives the tests scratch folders and file access that does not go through the file layer under
 * test. Paths come in as the program's wide strings with backslashes, pass through `Native` on
 * their way to std::filesystem, and names come back as UTF-8 with "/" between folders, so expected
 * values read the same on every platform. ScratchFolder owns a folder from constructor to
 * destructor. Listings are sorted because the system gives entries in no fixed order.
 */
#include "test_support.h"

#include "question_store/code_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace testing_support {
namespace {

// The path as the file layer hands it to the system.
fs::path Native(const std::wstring& path) {
#ifdef _WIN32
  return fs::path(path);
#else
  // Each character its own byte, as the POSIX file layer does.
  std::string bytes;
  // A backslash becomes "/", a character up to 0xFF one byte, a higher one its UTF-8 bytes: U+00E4
  // gives the single byte E4, U+0141 the two bytes C5 81.
  for (wchar_t c : path) {
    if (c == L'\\')
      bytes += '/';
    else if (static_cast<unsigned long>(c) <= 0xFF)
      bytes += static_cast<char>(c);
    else
      bytes += qs::ToUtf8(std::wstring(1, c));
  }
  return fs::path(bytes);
#endif
}

std::wstring FromNative(const fs::path& path) {
#ifdef _WIN32
  return path.wstring();
#else
  return qs::FromCodePage(path.string());
#endif
}

std::string NameOf(const fs::path& path) {
#ifdef _WIN32
  return qs::ToUtf8(path.wstring());
#else
  return path.string();
#endif
}

}  // namespace

// The separator is added because the other constructor expects a base that ends with one.
ScratchFolder::ScratchFolder() : ScratchFolder(FromNative(fs::temp_directory_path()) + kSep) {}

ScratchFolder::ScratchFolder(const std::wstring& base_folder) {
  // The process number keeps test programs that run side by side apart, the counter keeps folders
  // within one process apart; it is atomic so that threads cannot draw the same number.
  static std::atomic<int> counter{0};
#ifdef _WIN32
  const unsigned long pid = GetCurrentProcessId();
#else
  const unsigned long pid = static_cast<unsigned long>(getpid());
#endif
  fs::path base = (base_folder.empty() ? fs::temp_directory_path() : Native(base_folder)) /
                  ("update-test-" + std::to_string(pid) + "-" + std::to_string(counter++));
  // A process that ended early may have left a folder under a number the system has since given
  // out again.
  fs::remove_all(base);
  fs::create_directories(base);
  path_ = FromNative(base) + kSep;
}

ScratchFolder::~ScratchFolder() {
  // Errors go into `ec` and are dropped, because an exception leaving a destructor would end the
  // whole test program.
  std::error_code ec;
  // Read-only files would stop the removal on Windows.
  for (auto& e : fs::recursive_directory_iterator(Native(path_), ec))
    fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::add, ec);
  fs::remove_all(Native(path_), ec);
}

void WriteRaw(const std::wstring& path, const std::string& bytes) {
  std::ofstream out(Native(path), std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + Shown(path));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadRaw(const std::wstring& path) {
  std::ifstream in(Native(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + Shown(path));
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::wstring& path) { return fs::exists(Native(path)); }

void MakeFolder(const std::wstring& path) { fs::create_directories(Native(path)); }

void RemoveFile(const std::wstring& path) {
  std::error_code ec;
  // A file that is not there is no error.
  fs::remove(Native(path), ec);
}

void MakeReadOnly(const std::wstring& path, bool read_only) {
  const auto w = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  fs::permissions(Native(path), w, read_only ? fs::perm_options::remove : fs::perm_options::add);
}

bool IsReadOnly(const std::wstring& path) {
  const auto w = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  // One write bit left for owner, group or others is enough to make this false, which matches
  // MakeReadOnly taking away all three.
  return (fs::status(Native(path)).permissions() & w) == fs::perms::none;
}

void MakeOlder(const std::wstring& path, int seconds) {
  fs::last_write_time(Native(path),
                      fs::file_time_type::clock::now() - std::chrono::seconds(seconds));
}

std::vector<std::string> ListFolder(const std::wstring& path) {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(Native(path)))
    names.push_back(NameOf(e.path().filename()) + (e.is_directory() ? "/" : ""));
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> ListTree(const std::wstring& path) {
  std::vector<std::string> names;
  const fs::path root = Native(path);
  // Folders are passed over, so an empty one leaves no trace in the result; ListFolder does show
  // it.
  for (auto& e : fs::recursive_directory_iterator(root))
    if (!e.is_directory()) {
      std::string name = NameOf(fs::relative(e.path(), root));
      // Windows gives relative paths with backslashes.
      std::replace(name.begin(), name.end(), '\\', '/');
      names.push_back(name);
    }
  std::sort(names.begin(), names.end());
  return names;
}

std::map<std::string, std::string> ReadTree(const std::wstring& path) {
  std::map<std::string, std::string> files;
  const fs::path root = Native(path);
  for (auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_directory()) continue;
    std::string name = NameOf(fs::relative(e.path(), root));
    std::replace(name.begin(), name.end(), '\\', '/');
    std::ifstream in(e.path(), std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + name);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    files[name] = bytes.str();
  }
  return files;
}

bool ReadOnlyIsEnforced() {
  ScratchFolder dir;
  const std::wstring f = dir.path() + L"probe.txt";
  WriteRaw(f, "x");
  MakeReadOnly(f, true);
  // Opens for appending, so the probe keeps its content if the open succeeds. The right to write
  // is then given back before the folder is removed.
  const bool enforced = !std::ofstream(Native(f), std::ios::binary | std::ios::app);
  MakeReadOnly(f, false);
  return enforced;
}

std::string Hex(const std::string& bytes) {
  std::string out;
  char buf[4];
  // Unsigned, so that bytes from 0x80 up are not widened to negative numbers, which would print
  // more than two digits. The backslash is escaped as well to keep the result unambiguous: "a",
  // CR, backslash gives a\0D\5C. `buf` holds exactly the backslash, two digits and the closing
  // null.
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      std::snprintf(buf, sizeof buf, "\\%02X", c);
      out += buf;
    }
  }
  return out;
}

std::string Shown(const std::wstring& path) { return qs::ToUtf8(path); }

}  // namespace testing_support
