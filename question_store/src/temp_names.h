// Names of the temporary files a write makes beside its target: as short as
// can be, so a target near the path length limit can still be written.
#pragma once

#include <string>

namespace qs {

inline constexpr unsigned kTempNameTries = 100;

// The n-th candidate name; the first one not taken is used.
inline std::string TempName(unsigned n) { return "~u" + std::to_string(n); }

// True for a name TempName gives.
inline bool IsTempName(const std::string& name) {
  if (name.size() < 3 || name.size() > 4 || name.compare(0, 2, "~u") != 0) return false;
  for (size_t i = 2; i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return TempName(static_cast<unsigned>(std::stoul(name.substr(2)))) == name;
}

}  // namespace qs
