// How Windows reads the components of a path given as bytes in the system's
// code page: for the entry check and the comparison of full paths.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "question_store/code_page.h"

namespace qs {

// The ASCII letters in upper case, other bytes as they are.
char Upper(char c);

// Equal but for the letter case of ASCII letters, as Windows matches names.
// Bytes of 0x80 and above must match exactly: their case depends on the
// code page.
bool SameName(std::string_view a, std::string_view b);

// ".." and the forms Windows reads as ".." once it has dropped trailing dots
// and blanks ("...", ".. ").
bool IsParentReference(std::string_view component);

// The pieces between "\" and "/"; the trail byte of a double-byte character
// is never taken for a separator.
std::vector<std::string_view> Components(std::string_view path, LeadBytePredicate is_lead_byte);

std::string_view WithoutTrailingDotsAndBlanks(std::string_view component);

// The components Windows opens: trailing dots and blanks dropped, "." and
// empty ones skipped. (Parent references are refused before this is used.)
std::vector<std::string_view> WindowsComponents(std::string_view path,
                                                LeadBytePredicate is_lead_byte);

// The file a path names on Windows, as a key: two paths that Windows opens
// as one file have one key (components as WindowsComponents reads them,
// joined by "\\", in upper case as file names match: UpperAsFileNames).
std::wstring WindowsFileKey(std::wstring_view path);

// The file a path names on this system, as a key: WindowsFileKey on
// Windows; natively, where names keep their case and trailing dots, the
// components as they are ("." and empty ones skipped).
std::wstring FileKey(std::wstring_view path);

}  // namespace qs
