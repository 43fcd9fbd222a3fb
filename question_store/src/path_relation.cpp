#include "question_store/path_relation.h"

#include <vector>

#include "path_components.h"

namespace qs {
namespace {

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

PathRelation RelationOf(std::string_view path, std::string_view target,
                        LeadBytePredicate is_lead_byte) {
  const std::vector<std::string_view> in_path = FullPathComponents(path, is_lead_byte);
  const std::vector<std::string_view> in_target = FullPathComponents(target, is_lead_byte);
  if (in_target.empty() || in_path.size() < in_target.size()) return PathRelation::kElsewhere;
  for (size_t i = 0; i < in_target.size(); ++i)
    if (!SameName(in_path[i], in_target[i])) return PathRelation::kElsewhere;
  return in_path.size() == in_target.size() ? PathRelation::kSame : PathRelation::kInside;
}

}  // namespace qs
