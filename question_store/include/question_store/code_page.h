// Text and its encodings. Entries of update.pak and file contents are bytes
// in the system's code page and stay so; paths are wide text (UTF-16 on
// Windows) from the program's own name to every system call. Every
// conversion between the two lives here, and none uses a best-fit mapping:
// a character the code page lacks is never written as a look-alike.
//
// Natively (POSIX) the code page is ISO 8859-1: byte b is character b, so
// any file name's bytes go to wide text and back unchanged.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qs {

// True when `c` is a lead byte of the system's double-byte code page (never
// under single-byte code pages such as 1252).
bool IsLeadByte(unsigned char c);
using LeadBytePredicate = bool (*)(unsigned char);

// Where the character that starts at text[i] ends: a lead byte and the byte
// after it are one character (a lone lead byte at the end is one alone).
inline size_t CharacterEnd(std::string_view text, size_t i, LeadBytePredicate is_lead_byte) {
  return is_lead_byte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? i + 2 : i + 1;
}

// The bytes read in the system's code page, by the code page's own rule (the
// one the 8-bit file calls apply to a name).
std::wstring FromCodePage(std::string_view bytes);

// The text in the system's code page, or nothing when a character has no
// exact form there.
std::optional<std::string> ToCodePage(std::wstring_view text);

// The text in the system's code page for a log or a console: a character the
// code page lacks is written "<U+XXXX>" (its code point in hexadecimal, four
// digits at least; a lone surrogate as itself).
std::string ToCodePageMarked(std::wstring_view text);

// The text as UTF-8; a lone surrogate becomes U+FFFD.
std::string ToUtf8(std::wstring_view text);

// The text with every letter that has a case in upper case, as the file
// system matches names: on Windows by the system's own table for all of
// Unicode (what CompareStringOrdinal with case ignored uses); natively by
// the C library's Unicode rule.
std::wstring UpperAsFileNames(std::wstring_view text);

// Text of ASCII characters only, as wide text.
std::wstring Widen(std::string_view ascii);

}  // namespace qs
