#include <vector>

#include "question_store/errors.h"
#include "question_store/update.h"
#include "temp_names.h"

namespace qs {
namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Equal but for the letter case of ASCII letters, as Windows matches names.
// Bytes of 0x80 and above must match exactly: their case depends on the
// code page.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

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

// The pieces between "\" and "/"; the trail byte of a double-byte character
// is never taken for a separator.
std::vector<std::string_view> Components(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t begin = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && IsLeadByte(static_cast<unsigned char>(path[i])) && i + 1 < path.size()) {
      ++i;
      continue;
    }
    if (i == path.size() || path[i] == '\\' || path[i] == '/') {
      parts.push_back(path.substr(begin, i - begin));
      begin = i + 1;
    }
  }
  return parts;
}

// The components Windows opens: trailing dots and blanks dropped, "." and
// empty ones skipped. (Parent references are refused before this is used.)
std::vector<std::string_view> WindowsComponents(std::string_view path) {
  std::vector<std::string_view> parts;
  for (std::string_view c : Components(path)) {
    while (!c.empty() && (c.back() == '.' || c.back() == ' ')) c.remove_suffix(1);
    if (!c.empty()) parts.push_back(c);
  }
  return parts;
}

// "~u" or "~k" and digits, in any case: a superset of the file layer's names.
bool IsTemporaryName(std::string_view name) {
  if (name.size() < 3 || name[0] != '~' || (Upper(name[1]) != 'U' && Upper(name[1]) != 'K'))
    return false;
  for (char c : name.substr(2))
    if (c < '0' || c > '9') return false;
  return true;
}

const char* Reason(EntryRefusal refusal) {
  switch (refusal) {
    case EntryRefusal::kQuestionFolder: return "a file inside the question folder";
    case EntryRefusal::kIndex: return "the question index itself";
    case EntryRefusal::kProgram: return "the update program itself";
    case EntryRefusal::kTemporaryName: return "a name the update uses for its temporary files";
    default: return "outside the game folder or a device";
  }
}

}  // namespace

EntryRefusal CheckEntry(std::string_view entry, std::string_view program_name) {
  if (entry.find(':') != std::string_view::npos) return EntryRefusal::kOutside;
  for (std::string_view c : Components(entry))
    if (IsParentReference(c) || IsDeviceName(c)) return EntryRefusal::kOutside;
  const std::vector<std::string_view> parts = WindowsComponents(entry);
  if (parts.empty()) return EntryRefusal::kSafe;  // names the program folder: the read fails
  // The question folder is the first component of kQuestionFolderPrefix.
  constexpr std::string_view kQuestionFolder(kQuestionFolderPrefix,
                                             sizeof kQuestionFolderPrefix - 2);
  constexpr std::string_view kIndexFile(kIndexName + kQuestionFolder.size() + 1);
  if (SameName(parts.front(), kQuestionFolder)) return EntryRefusal::kQuestionFolder;
  if (parts.size() == 1 && SameName(parts.front(), kIndexFile)) return EntryRefusal::kIndex;
  if (parts.size() == 1 && !program_name.empty()) {
    const std::vector<std::string_view> own = WindowsComponents(program_name);
    if (own.size() == 1 && SameName(parts.front(), own.front())) return EntryRefusal::kProgram;
  }
  if (IsTemporaryName(parts.back())) return EntryRefusal::kTemporaryName;
  return EntryRefusal::kSafe;
}

void CheckEntries(const LineList& list, std::string_view program_name) {
  for (int32_t i = 0; i < list.Count(); ++i) {
    const std::string& entry = list.Get(i);
    const EntryRefusal refusal = CheckEntry(entry, program_name);
    if (refusal != EntryRefusal::kSafe)
      throw EUnsafeEntry(std::string("Refused file name in update.pak (") + Reason(refusal) +
                         "): " + entry);
  }
}

}  // namespace qs
