// Names of the temporary files a write makes beside its target: as short as
// can be, so a target near the path length limit can still be written. Each
// kind of kept copy has a letter of its own: "~u0", "~u1", ... for copies
// that stay, "~k0", "~k1", ... for restorable ones.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

#include "question_store/file_system.h"
#include "question_store/line_list.h"

namespace qs {

inline constexpr unsigned kTempNameTries = 100;

inline char TempLetter(KeptCopy kept) { return kept == KeptCopy::kRestorable ? 'k' : 'u'; }

// The n-th candidate name; the first one not taken is used.
inline std::string TempName(unsigned n, KeptCopy kept) {
  return std::string{'~', TempLetter(kept)} + std::to_string(n);
}

// A search pattern that finds the names TempName gives for `kept` (among
// others).
inline std::string TempNamePattern(KeptCopy kept) {
  return std::string{'~', TempLetter(kept), '*'};
}

// True for a name TempName gives for `kept`.
inline bool IsTempName(const std::string& name, KeptCopy kept) {
  if (name.size() < 3 || name.size() > 4 || name[0] != '~' || name[1] != TempLetter(kept))
    return false;
  for (size_t i = 2; i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return TempName(static_cast<unsigned>(std::stoul(name.substr(2))), kept) == name;
}

// True for a name TempName gives for either kind.
inline bool IsTempName(const std::string& name) {
  return IsTempName(name, KeptCopy::kStays) || IsTempName(name, KeptCopy::kRestorable);
}

// True for a name that Windows may open as one the temporary files take, or
// will take: "~u" or "~k" and digits, in any letter case (a superset of
// TempName's, for refusing such names as entries).
inline bool LooksLikeTempName(std::string_view name) {
  if (name.size() < 3 || name[0] != '~') return false;
  const char letter =
      name[1] >= 'A' && name[1] <= 'Z' ? static_cast<char>(name[1] - 'A' + 'a') : name[1];
  if (letter != TempLetter(KeptCopy::kStays) && letter != TempLetter(KeptCopy::kRestorable))
    return false;
  for (char c : name.substr(2))
    if (c < '0' || c > '9') return false;
  return true;
}

// The same for a wide name: such a name is ASCII.
inline bool IsTempName(std::wstring_view name, KeptCopy kept) {
  for (wchar_t c : name)
    if (c == 0 || static_cast<unsigned long>(c) > 0x7F) return false;
  return IsTempName(std::string(name.begin(), name.end()), kept);
}
inline bool IsTempName(std::wstring_view name) {
  return IsTempName(name, KeptCopy::kStays) || IsTempName(name, KeptCopy::kRestorable);
}

// True when every line of `copy`, a kept copy of an index, is a line of
// `index`, both read by the line list's rule: removing the copy then loses
// no name. False when they cannot be read so.
inline bool NamesAllIn(std::string_view copy, std::string_view index) {
  try {
    LineList kept, now;
    kept.SetBytes(copy);
    now.SetBytes(index);
    std::unordered_set<std::string_view> in_index;
    for (int32_t i = 0; i < now.Count(); ++i) in_index.insert(now.Get(i));
    for (int32_t i = 0; i < kept.Count(); ++i)
      if (!in_index.count(kept.Get(i))) return false;
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace qs
