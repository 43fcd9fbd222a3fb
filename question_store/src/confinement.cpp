#include "confinement.h"

#include <vector>

namespace qs {

namespace {

// A name in the long-path form ("\\\\?\\C:\\...", "\\\\?\\UNC\\server\\...") names
// what the plain form names.
std::wstring WithoutLongPrefix(const std::wstring& path) {
  if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\\\" + path.substr(8);
  if (path.compare(0, 4, L"\\\\?\\") == 0) return path.substr(4);
  return path;
}

// A name without its trailing dots and blanks.
std::wstring Trimmed(std::wstring name) {
  while (!name.empty() && (name.back() == L'.' || name.back() == L' ')) name.pop_back();
  return name;
}

}  // namespace

std::wstring Confinement::WithoutFinalSeparators(std::wstring path) const {
  while (!path.empty() && std::wstring(rules_.separators).find(path.back()) != std::wstring::npos)
    path.pop_back();
  return path;
}

std::wstring Confinement::Set(const std::wstring& folder, const std::wstring& folder_final) {
  std::wstring before = folder_;
  folder_ = folder;
  // A final path names the folder without a separator at its end; "/"
  // stays a name.
  folder_final_ = folder_final.size() > 1 ? WithoutFinalSeparators(folder_final) : folder_final;
  if (folder_final_.empty()) folder_final_ = folder_final;
  return before;
}

bool Confinement::Beneath(const std::wstring& path) const {
  std::wstring expected;
  return !active() || (!undecided() && ExpectedFinal(path, &expected));
}

std::vector<std::wstring> Confinement::Names(const std::wstring& path) const {
  std::vector<std::wstring> names;
  size_t begin = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && std::wstring(rules_.separators).find(path[i]) == std::wstring::npos)
      continue;
    std::wstring name = path.substr(begin, i - begin);
    begin = i + 1;
    // Windows drops the trailing dots and blanks of the last name, and one
    // trailing dot of a name a separator follows.
    if (rules_.drops_trailing_dots_and_blanks && name != L".." && name != L".") {
      if (i == path.size()) {
        while (!name.empty() && (name.back() == L'.' || name.back() == L' ')) name.pop_back();
      } else if (!name.empty() && name.back() == L'.') {
        name.pop_back();
      }
    }
    if (!name.empty() && name != L".") names.push_back(std::move(name));
  }
  return names;
}

bool Confinement::ExpectedFinal(const std::wstring& given, std::wstring* expected) const {
  const std::wstring path = WithoutLongPrefix(given);
  // Beneath the folder, name by name: a doubled separator or a "." in
  // either spelling changes nothing.
  const std::vector<std::wstring> folder = Names(WithoutLongPrefix(folder_));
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
  if (undecided()) return false;
  std::wstring expected;
  if (!ExpectedFinal(path, &expected)) return false;
  // A drive's root ("R:\\") is final with its separator, the folder without.
  if (rules_.same_name(expected, final) ||
      (final.size() > 1 && rules_.same_name(expected, WithoutFinalSeparators(final))))
    return true;
  // Wine gives a folder opened as "sub \\" the final path "...\\sub": name by
  // name, the trailing dots and blanks the system drops at a path's end
  // are left out on both sides.
  if (!rules_.drops_trailing_dots_and_blanks) return false;
  std::vector<std::wstring> a = Names(WithoutLongPrefix(expected) + rules_.separator);
  std::vector<std::wstring> b = Names(WithoutLongPrefix(final) + rules_.separator);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!rules_.same_name(Trimmed(a[i]), Trimmed(b[i]))) return false;
  return true;
}

}  // namespace qs
