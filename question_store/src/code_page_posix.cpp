// The native code page: ISO 8859-1, byte b is character b.
#include "question_store/code_page.h"

#include <locale.h>
#include <wctype.h>

namespace qs {

bool IsLeadByte(unsigned char) { return false; }

std::wstring FromCodePage(std::string_view bytes) {
  std::wstring text;
  text.reserve(bytes.size());
  for (char c : bytes) text += static_cast<wchar_t>(static_cast<unsigned char>(c));
  return text;
}

std::optional<std::string> ToCodePage(std::wstring_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (wchar_t c : text) {
    // Where wchar_t is signed, the cast turns a negative value into a huge one, so it is refused
    // too. One such character fails the whole text.
    if (static_cast<unsigned long>(c) > 0xFF) return std::nullopt;
    bytes += static_cast<char>(c);
  }
  return bytes;
}

std::wstring UpperAsFileNames(std::wstring_view text) {
  // Made once and kept for later calls; a null locale selects the Latin-1 rule below.
  static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  std::wstring upper(text);
  for (wchar_t& c : upper) {
    if (unicode != locale_t{}) {
      c = static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), unicode));
    } else if ((c >= L'a' && c <= L'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) {
      // 0xE9 becomes 0xC9. The division sign 0xF7 has no capital, and that of 0xFF lies outside
      // Latin-1, so both stay.
      c = static_cast<wchar_t>(c - 0x20);
    }
  }
  return upper;
}

}  // namespace qs
