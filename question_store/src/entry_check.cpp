#include "question_store/errors.h"
#include "question_store/update.h"

namespace qs {
namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsSuperscriptDigit(char c) {
  // Superscript one, two and three in code page 1252.
  return c == '\xB9' || c == '\xB2' || c == '\xB3';
}

// Windows opens a device for these names, whatever follows a dot and
// whatever trailing dots or blanks stand after them.
bool IsDeviceName(std::string_view component) {
  std::string_view base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  std::string name;
  for (char c : base) name += Upper(c);
  static const char* const kNames[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* n : kNames)
    if (name == n) return true;
  if (name.size() == 4 && (name.compare(0, 3, "COM") == 0 || name.compare(0, 3, "LPT") == 0)) {
    const char d = name[3];
    return (d >= '1' && d <= '9') || IsSuperscriptDigit(d);
  }
  return false;
}

// ".." and the forms Windows reads as ".." once it has dropped trailing dots
// and blanks ("...", ".. ").
bool IsParentReference(std::string_view component) {
  int dots = 0;
  for (char c : component) {
    if (c == '.')
      ++dots;
    else if (c != ' ')
      return false;
  }
  return dots >= 2;
}

}  // namespace

bool IsSafeEntry(std::string_view entry) {
  if (entry.find(':') != std::string_view::npos) return false;
  size_t begin = 0;
  while (begin <= entry.size()) {
    size_t end = entry.find_first_of("\\/", begin);
    if (end == std::string_view::npos) end = entry.size();
    const std::string_view component = entry.substr(begin, end - begin);
    if (IsParentReference(component) || IsDeviceName(component)) return false;
    begin = end + 1;
  }
  return true;
}

void CheckEntries(const LineList& list) {
  for (int32_t i = 0; i < list.Count(); ++i)
    if (!IsSafeEntry(list.Get(i))) throw EUnsafeEntry(UnsafeEntryMessage(list.Get(i)));
}

}  // namespace qs
