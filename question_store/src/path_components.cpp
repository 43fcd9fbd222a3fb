/*
 * Splits paths into components the way Windows opens them, and builds keys by which different
 * spellings of one file compare equal. The byte functions step through a code-page path with the
 * caller's lead-byte test and return views into it, so its bytes must outlive the result. The key
 * functions take wide text, which needs no such test, and return strings of their own.
 */
#include "path_components.h"

namespace qs {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

bool IsParentReference(std::string_view component) {
  int dots = 0;
  for (char c : component) {
    if (c == '.')
      ++dots;
    else if (c != ' ')
      return false;
  }
  // Blanks may stand between the dots: ". ." counts too, while "." and an empty component do not.
  return dots >= 2;
}

std::vector<std::string_view> Components(std::string_view path, LeadBytePredicate is_lead_byte) {
  std::vector<std::string_view> parts;
  size_t begin = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    // Steps over both bytes, one here and one in the loop header, as a trail byte can equal "\".
    if (i < path.size() && CharacterEnd(path, i, is_lead_byte) - i == 2) {
      ++i;
      continue;
    }
    // The end closes the last piece: "a\" gives "a" and "", an empty path one empty piece.
    if (i == path.size() || path[i] == '\\' || path[i] == '/') {
      parts.push_back(path.substr(begin, i - begin));
      begin = i + 1;
    }
  }
  return parts;
}

std::string_view WithoutTrailingDotsAndBlanks(std::string_view c) {
  while (!c.empty() && (c.back() == '.' || c.back() == ' ')) c.remove_suffix(1);
  return c;
}

std::vector<std::string_view> WindowsComponents(std::string_view path,
                                                LeadBytePredicate is_lead_byte) {
  std::vector<std::string_view> parts;
  for (std::string_view c : Components(path, is_lead_byte)) {
    c = WithoutTrailingDotsAndBlanks(c);
    // ".." is trimmed to nothing as well and skipped, not resolved.
    if (!c.empty()) parts.push_back(c);
  }
  return parts;
}

namespace {

// The components of `path` joined by "\\" (one before them when the path
// starts with a separator); `windows`: trailing dots and blanks dropped.
std::wstring Joined(std::wstring_view path, bool windows) {
  std::wstring key;
  size_t begin = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != L'\\' && path[i] != L'/') continue;
    std::wstring_view c = path.substr(begin, i - begin);
    begin = i + 1;
    if (windows)
      while (!c.empty() && (c.back() == L'.' || c.back() == L' ')) c.remove_suffix(1);
    if (c.empty() || c == L".") continue;
    // `c` is not empty here, so path[0] exists. "\a\.\b" gives "\a\b", and "a//b" gives "a\b".
    if (!key.empty() || path[0] == L'\\' || path[0] == L'/') key += L'\\';
    key.append(c);
  }
  return key;
}

}  // namespace

std::wstring WindowsFileKey(std::wstring_view path) {
  return UpperAsFileNames(Joined(path, /*windows=*/true));
}

std::wstring FileKey(std::wstring_view path) {
#ifdef _WIN32
  return WindowsFileKey(path);
#else
  return Joined(path, /*windows=*/false);
#endif
}

}  // namespace qs
