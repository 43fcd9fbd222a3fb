/*
 * Converts wide text to code page bytes or UTF-8 one character at a time, so that a surrogate pair
 * counts as one code point. CharacterLength sizes each step and CodePoint gives its value. The
 * code page path tries the whole text first and goes by characters only when that fails.
 */
#include <cstdio>

#include "question_store/code_page.h"

namespace qs {
namespace {

bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The length in units of the character at text[i]: two for a surrogate pair.
size_t CharacterLength(std::wstring_view text, size_t i) {
  // The bound is tested before text[i + 1] is read. A surrogate without its partner counts as one
  // unit, so the callers' loops still move on.
  return IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]) ? 2 : 1;
}

char32_t CodePoint(std::wstring_view character) {
  // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  if (character.size() == 2)
    return 0x10000 + ((static_cast<char32_t>(character[0]) - 0xD800) << 10) +
           (static_cast<char32_t>(character[1]) - 0xDC00);
  return static_cast<char32_t>(character[0]);
}

}  // namespace

std::string ToCodePageMarked(std::wstring_view text) {
  if (std::optional<std::string> exact = ToCodePage(text)) return *exact;
  std::string bytes;
  for (size_t i = 0; i < text.size();) {
    const std::wstring_view character = text.substr(i, CharacterLength(text, i));
    if (std::optional<std::string> one = ToCodePage(character)) {
      bytes += *one;
    } else {
      // A 32-bit value has at most eight hex digits, so 12 characters and the terminator fit.
      char mark[16];
      std::snprintf(mark, sizeof mark, "<U+%04lX>",
                    static_cast<unsigned long>(CodePoint(character)));
      bytes += mark;
    }
    i += character.size();
  }
  return bytes;
}

std::string ToUtf8(std::wstring_view text) {
  std::string bytes;
  for (size_t i = 0; i < text.size();) {
    const std::wstring_view character = text.substr(i, CharacterLength(text, i));
    char32_t c = CodePoint(character);
    // A lone surrogate has no UTF-8 form; the replacement character keeps the output well-formed.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
    if (c < 0x80) {
      bytes += static_cast<char>(c);
    } else if (c < 0x800) {
      bytes += static_cast<char>(0xC0 | (c >> 6));
      bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      bytes += static_cast<char>(0xE0 | (c >> 12));
      bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      bytes += static_cast<char>(0xF0 | (c >> 18));
      bytes += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      bytes += static_cast<char>(0x80 | (c & 0x3F));
    }
    i += character.size();
  }
  return bytes;
}

std::wstring Widen(std::string_view ascii) {
  std::wstring text;
  text.reserve(ascii.size());
  // Without the step through unsigned char, bytes from 0x80 up would be sign-extended where char
  // is signed.
  for (char c : ascii) text += static_cast<wchar_t>(static_cast<unsigned char>(c));
  return text;
}

}  // namespace qs
