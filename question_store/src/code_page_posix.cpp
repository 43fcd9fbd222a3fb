// The native code page: ISO 8859-1, byte b is character b.
#include "question_store/code_page.h"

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
    if (static_cast<unsigned long>(c) > 0xFF) return std::nullopt;
    bytes += static_cast<char>(c);
  }
  return bytes;
}

}  // namespace qs
