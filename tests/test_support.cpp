#include "test_support.h"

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

fs::path Native(const std::string& path) {
  std::string p = path;
#ifndef _WIN32
  std::replace(p.begin(), p.end(), '\\', '/');
#endif
  return fs::u8path(p);
}

}  // namespace

ScratchFolder::ScratchFolder() : ScratchFolder(fs::temp_directory_path().string() + kSep) {}

ScratchFolder::ScratchFolder(const std::string& base_folder) {
  static std::atomic<int> counter{0};
#ifdef _WIN32
  const unsigned long pid = GetCurrentProcessId();
#else
  const unsigned long pid = static_cast<unsigned long>(getpid());
#endif
  fs::path base = (base_folder.empty() ? fs::temp_directory_path() : Native(base_folder)) /
                  ("update-test-" + std::to_string(pid) + "-" + std::to_string(counter++));
  fs::remove_all(base);
  fs::create_directories(base);
  path_ = base.string() + kSep;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ec;
  // Read-only files would stop the removal on Windows.
  for (auto& e : fs::recursive_directory_iterator(Native(path_), ec))
    fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::add, ec);
  fs::remove_all(Native(path_), ec);
}

void WriteRaw(const std::string& path, const std::string& bytes) {
  std::ofstream out(Native(path), std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadRaw(const std::string& path) {
  std::ifstream in(Native(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) { return fs::exists(Native(path)); }

void MakeFolder(const std::string& path) { fs::create_directories(Native(path)); }

void MakeReadOnly(const std::string& path, bool read_only) {
  const auto w = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  fs::permissions(Native(path), w, read_only ? fs::perm_options::remove : fs::perm_options::add);
}

bool IsReadOnly(const std::string& path) {
  const auto w = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  return (fs::status(Native(path)).permissions() & w) == fs::perms::none;
}

void MakeOlder(const std::string& path, int seconds) {
  fs::last_write_time(Native(path),
                      fs::file_time_type::clock::now() - std::chrono::seconds(seconds));
}

std::vector<std::string> ListFolder(const std::string& path) {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(Native(path)))
    names.push_back(e.path().filename().string() + (e.is_directory() ? "/" : ""));
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> ListTree(const std::string& path) {
  std::vector<std::string> names;
  const fs::path root = Native(path);
  for (auto& e : fs::recursive_directory_iterator(root))
    if (!e.is_directory()) names.push_back(fs::relative(e.path(), root).generic_string());
  std::sort(names.begin(), names.end());
  return names;
}

bool ReadOnlyIsEnforced() {
  ScratchFolder dir;
  const std::string f = dir.path() + "probe.txt";
  WriteRaw(f, "x");
  MakeReadOnly(f, true);
  const bool enforced = !std::ofstream(Native(f), std::ios::binary | std::ios::app);
  MakeReadOnly(f, false);
  return enforced;
}

std::string Hex(const std::string& bytes) {
  std::string out;
  char buf[4];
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

}  // namespace testing_support
