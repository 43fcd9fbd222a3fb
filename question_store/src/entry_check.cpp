#include <vector>

#include "question_store/errors.h"
#include "question_store/update.h"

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
std::vector<std::string_view> Components(std::string_view path, LeadBytePredicate is_lead_byte) {
  std::vector<std::string_view> parts;
  size_t begin = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && is_lead_byte(static_cast<unsigned char>(path[i])) &&
        i + 1 < path.size()) {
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

std::string_view WithoutTrailingDotsAndBlanks(std::string_view c) {
  while (!c.empty() && (c.back() == '.' || c.back() == ' ')) c.remove_suffix(1);
  return c;
}

// The components Windows opens: trailing dots and blanks dropped, "." and
// empty ones skipped. (Parent references are refused before this is used.)
std::vector<std::string_view> WindowsComponents(std::string_view path,
                                                LeadBytePredicate is_lead_byte) {
  std::vector<std::string_view> parts;
  for (std::string_view c : Components(path, is_lead_byte)) {
    c = WithoutTrailingDotsAndBlanks(c);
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

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A full path's components as Windows opens them: the root first (the drive
// "C:", or a mark for a network path and then its server; a "\\?\" or "\\.\"
// prefix dropped, "\\?\UNC\" read as "\\"), then the components as
// WindowsComponents reads them, with ".." taking back the one before it and
// a stream name after a colon dropped.
std::vector<std::string_view> FullPathComponents(std::string_view path,
                                                 LeadBytePredicate is_lead_byte) {
  auto starts_with_two_separators = [](std::string_view p) {
    return p.size() >= 2 && IsSeparator(p[0]) && IsSeparator(p[1]);
  };
  bool network = false;
  if (starts_with_two_separators(path) && path.size() >= 4 && (path[2] == '?' || path[2] == '.') &&
      IsSeparator(path[3])) {
    path.remove_prefix(4);
    if (path.size() >= 4 && SameName(path.substr(0, 3), "UNC") && IsSeparator(path[3])) {
      path.remove_prefix(4);
      network = true;
    }
  } else if (starts_with_two_separators(path)) {
    path.remove_prefix(2);
    network = true;
  }
  std::vector<std::string_view> parts;
  size_t root = 0;  // components that ".." never takes back
  if (network) {
    parts.push_back("\\\\");
    root = 2;
  }
  for (std::string_view c : Components(path, is_lead_byte)) {
    if (parts.empty() && !network && c.size() == 2 && c[1] == ':') {
      parts.push_back(c);
      root = 1;
      continue;
    }
    c = c.substr(0, c.find(':'));
    if (IsParentReference(c)) {
      if (parts.size() > root) parts.pop_back();
      continue;
    }
    c = WithoutTrailingDotsAndBlanks(c);
    if (!c.empty()) parts.push_back(c);
  }
  return parts;
}

}  // namespace

EntryRefusal CheckEntry(std::string_view entry, std::string_view program_name,
                        LeadBytePredicate is_lead_byte) {
  if (entry.find(':') != std::string_view::npos) return EntryRefusal::kOutside;
  for (std::string_view c : Components(entry, is_lead_byte))
    if (IsParentReference(c) || IsDeviceName(c)) return EntryRefusal::kOutside;
  const std::vector<std::string_view> parts = WindowsComponents(entry, is_lead_byte);
  if (parts.empty()) return EntryRefusal::kSafe;  // names the program folder: the read fails
  constexpr std::string_view kIndexFile(kIndexName + kQuestionFolderName.size() + 1);
  if (SameName(parts.front(), kQuestionFolderName)) return EntryRefusal::kQuestionFolder;
  if (parts.size() == 1 && SameName(parts.front(), kIndexFile)) return EntryRefusal::kIndex;
  if (parts.size() == 1 && !program_name.empty()) {
    const std::vector<std::string_view> own = WindowsComponents(program_name, is_lead_byte);
    if (own.size() == 1 && SameName(parts.front(), own.front())) return EntryRefusal::kProgram;
  }
  if (IsTemporaryName(parts.back())) return EntryRefusal::kTemporaryName;
  return EntryRefusal::kSafe;
}

PathRelation RelationOf(std::string_view path, std::string_view target,
                        LeadBytePredicate is_lead_byte) {
  const std::vector<std::string_view> in_path = FullPathComponents(path, is_lead_byte);
  const std::vector<std::string_view> in_target = FullPathComponents(target, is_lead_byte);
  if (in_target.empty() || in_path.size() < in_target.size()) return PathRelation::kElsewhere;
  for (size_t i = 0; i < in_target.size(); ++i)
    if (!SameName(in_path[i], in_target[i])) return PathRelation::kElsewhere;
  return in_path.size() == in_target.size() ? PathRelation::kSame : PathRelation::kInside;
}

void CheckEntries(const LineList& list, std::string_view program_name) {
  for (int32_t i = 0; i < list.Count(); ++i) {
    const std::string& entry = list.Get(i);
    const EntryRefusal refusal = CheckEntry(entry, program_name);
    if (refusal != EntryRefusal::kSafe)
      throw RefusedEntry(L"Refused file name in update.pak (" + Widen(Reason(refusal)) + L"): " +
                         FromCodePage(entry));
  }
}

}  // namespace qs
