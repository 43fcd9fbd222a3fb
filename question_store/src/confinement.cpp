#include "confinement.h"

#include <vector>

namespace qs {

std::wstring Confinement::Set(const std::wstring& folder, const std::wstring& folder_final) {
  std::wstring before = folder_;
  folder_ = folder;
  folder_final_ = folder_final;
  // A final path names the folder without a separator at its end.
  while (folder_final_.size() > 1 && folder_final_.back() == rules_.separator)
    folder_final_.pop_back();
  if (folder_final_.empty()) folder_.clear();
  return before;
}

bool Confinement::Beneath(const std::wstring& path) const {
  std::wstring expected;
  return !active() || ExpectedFinal(path, &expected);
}

std::vector<std::wstring> Confinement::Names(const std::wstring& path) const {
  std::vector<std::wstring> names;
  size_t begin = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && std::wstring(rules_.separators).find(path[i]) == std::wstring::npos)
      continue;
    std::wstring name = path.substr(begin, i - begin);
    begin = i + 1;
    if (rules_.drops_trailing_dots_and_blanks && name != L"..")
      while (!name.empty() && (name.back() == L'.' || name.back() == L' ')) name.pop_back();
    if (!name.empty() && name != L".") names.push_back(std::move(name));
  }
  return names;
}

bool Confinement::ExpectedFinal(const std::wstring& given, std::wstring* expected) const {
  // A name in the long-path form ("\\\\?\\C:\\...", "\\\\?\\UNC\\server\\...") names
  // what the plain form names.
  std::wstring path = given;
  if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0) {
    path = L"\\\\" + path.substr(8);
  } else if (path.compare(0, 4, L"\\\\?\\") == 0) {
    path = path.substr(4);
  }
  // Beneath the folder, name by name: a doubled separator or a "." in
  // either spelling changes nothing.
  const std::vector<std::wstring> folder = Names(folder_);
  const std::vector<std::wstring> names = Names(path);
  if (names.size() < folder.size()) return false;
  for (size_t i = 0; i < folder.size(); ++i)
    if (!rules_.same_name(names[i], folder[i])) return false;
  *expected = folder_final_;
  for (size_t i = folder.size(); i < names.size(); ++i) {
    // A parent reference would climb out by its spelling alone; the entry
    // check refuses it before any path is formed.
    if (names[i] == L"..") return false;
    *expected += rules_.separator;
    *expected += names[i];
  }
  return true;
}

bool Confinement::Holds(const std::wstring& path, const std::wstring& final) const {
  if (!active()) return true;
  std::wstring expected;
  return ExpectedFinal(path, &expected) && rules_.same_name(expected, final);
}

}  // namespace qs
