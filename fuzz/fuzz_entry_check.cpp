// CheckEntry never lets through a colon or a ".." component (also in the
// forms Windows reduces to ".."), whatever else the entry holds.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "question_store/update.h"

#define CHECK(cond)            \
  do {                         \
    if (!(cond)) std::abort(); \
  } while (0)

namespace {

// A component of only dots and blanks with at least two dots.
bool HasParentComponent(std::string_view entry) {
  size_t begin = 0;
  while (begin <= entry.size()) {
    size_t end = entry.find_first_of("\\/", begin);
    if (end == std::string_view::npos) end = entry.size();
    int dots = 0;
    bool only = true;
    for (size_t i = begin; i < end; ++i) {
      if (entry[i] == '.')
        ++dots;
      else if (entry[i] != ' ')
        only = false;
    }
    if (only && dots >= 2) return true;
    begin = end + 1;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view entry(reinterpret_cast<const char*>(data), size);
  const bool safe = qs::CheckEntry(entry, "update.exe") == qs::EntryRefusal::kSafe;
  if (entry.find(':') != std::string_view::npos) CHECK(!safe);
  if (HasParentComponent(entry)) CHECK(!safe);
  if (entry.find("..\\") == 0 || entry.find("../") == 0 || entry == "..") CHECK(!safe);
  return 0;
}
