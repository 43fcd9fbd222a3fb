// Names of the temporary files a write makes beside its target: as short as
// can be, so a target near the path length limit can still be written.
#pragma once

#include <string>

namespace qs {

inline constexpr unsigned kTempNameTries = 100;

// The n-th candidate name; the first one not taken is used.
inline std::string TempName(unsigned n) { return "~u" + std::to_string(n); }

}  // namespace qs
