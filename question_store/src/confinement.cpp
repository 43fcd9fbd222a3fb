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

bool Confinement::ExpectedFinal(const std::wstring& path, std::wstring* expected) const {
  if (path.size() < folder_.size() || !rules_.same_name(path.substr(0, folder_.size()), folder_))
    return false;
  *expected = folder_final_;
  size_t begin = folder_.size();
  for (size_t i = begin; i <= path.size(); ++i) {
    if (i < path.size() && std::wstring(rules_.separators).find(path[i]) == std::wstring::npos)
      continue;
    std::wstring name = path.substr(begin, i - begin);
    begin = i + 1;
    if (rules_.drops_trailing_dots_and_blanks)
      while (!name.empty() && (name.back() == L'.' || name.back() == L' ')) name.pop_back();
    if (name.empty() || name == L".") continue;
    // A parent reference would climb out by its spelling alone; the entry
    // check refuses it before any path is formed.
    if (name == L"..") return false;
    *expected += rules_.separator;
    *expected += name;
  }
  return true;
}

bool Confinement::Holds(const std::wstring& path, const std::wstring& final) const {
  if (!active()) return true;
  std::wstring expected;
  return ExpectedFinal(path, &expected) && rules_.same_name(expected, final);
}

}  // namespace qs
