// The system's code page (the ANSI code page), through the system's own
// conversions.
#include <windows.h>

#include "question_store/code_page.h"

namespace qs {
namespace {

struct LeadBytes {
  bool table[256] = {};
  LeadBytes() {
    // Bytes below 0x80 keep the false they were initialised with.
    for (int c = 0x80; c < 256; ++c) table[c] = IsDBCSLeadByte(static_cast<BYTE>(c)) != 0;
  }
};

}  // namespace

bool IsLeadByte(unsigned char c) {
  // Filled at the first call; later calls only index the table, so the system is asked once per
  // byte value.
  static const LeadBytes lead_bytes;
  return lead_bytes.table[c];
}

std::wstring FromCodePage(std::string_view bytes) {
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  // The first call only measures and the second fills exactly n units. When measuring fails, the
  // result is empty text.
  const int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
  std::wstring text(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, text.data(), n);
  return text;
}

std::optional<std::string> ToCodePage(std::wstring_view text) {
  // The conversion call treats a length of zero as an error, which would make empty text look
  // unconvertible.
  if (text.empty()) return std::string();
  // UTF-8 as the system's code page takes neither the flag nor the question.
  const bool utf8 = GetACP() == CP_UTF8;
  // Without WC_NO_BEST_FIT_CHARS the system may put a similar-looking character in place of one
  // the code page lacks, and the text would not convert back to itself.
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  const int size = static_cast<int>(text.size());
  BOOL used_default = FALSE;
  BOOL* asked = utf8 ? nullptr : &used_default;
  const int n = WideCharToMultiByte(CP_ACP, flags, text.data(), size, nullptr, 0,
                                    /*lpDefaultChar=*/nullptr, asked);
  // Under UTF-8 invalid text shows as n == 0; under other code pages a missing character shows in
  // used_default.
  if (n <= 0 || used_default) return std::nullopt;
  std::string bytes(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, flags, text.data(), size, bytes.data(), n,
                      /*lpDefaultChar=*/nullptr, /*lpUsedDefaultChar=*/nullptr);
  return bytes;
}

std::wstring UpperAsFileNames(std::wstring_view text) {
  if (text.empty()) return {};
  std::wstring upper(text.size(), L'\0');
  const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.data(),
                              static_cast<int>(text.size()), upper.data(),
                              static_cast<int>(upper.size()), nullptr, nullptr, 0);
  // The mapping must keep the length; on failure n is 0 and the text is returned with its case
  // unchanged.
  if (n != static_cast<int>(text.size())) return std::wstring(text);
  return upper;
}

}  // namespace qs
