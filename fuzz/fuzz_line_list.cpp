// LineList::SetBytes on any bytes: entries never hold a break or a NUL, and
// the written form reads back to the same entries.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "question_store/line_list.h"

#define CHECK(cond)            \
  do {                         \
    if (!(cond)) std::abort(); \
  } while (0)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  qs::LineList list;
  list.SetBytes(bytes);

  // Breaks before the first NUL, as a count of entries: every CR LF, lone CR
  // or lone LF ends one, and a non-empty tail without a break is one more.
  const std::string_view live = bytes.substr(0, bytes.find('\0'));
  int32_t expected = 0;
  for (size_t i = 0; i < live.size(); ++i) {
    if (live[i] == '\r') {
      ++expected;
      if (i + 1 < live.size() && live[i + 1] == '\n') ++i;
    } else if (live[i] == '\n') {
      ++expected;
    }
  }
  if (!live.empty() && live.back() != '\r' && live.back() != '\n') ++expected;
  CHECK(list.Count() == expected);

  size_t chars = 0;
  for (int32_t i = 0; i < list.Count(); ++i) {
    const std::string& e = list.Get(i);
    CHECK(e.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
    chars += e.size();
  }
  // Entries are the live bytes without their breaks.
  size_t breaks_chars = 0;
  for (char c : live)
    if (c == '\r' || c == '\n') ++breaks_chars;
  CHECK(chars == live.size() - breaks_chars);

  const std::string written = list.Bytes();
  CHECK(written.size() == chars + 2 * static_cast<size_t>(list.Count()));
  qs::LineList again;
  again.SetBytes(written);
  CHECK(again.Count() == list.Count());
  for (int32_t i = 0; i < list.Count(); ++i) CHECK(again.Get(i) == list.Get(i));
  CHECK(again.Bytes() == written);
  return 0;
}
