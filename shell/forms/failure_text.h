// The texts of the failure boxes, kept apart from the windows so they can be
// tested alone.
#pragma once

#include <string>

namespace forms {

// The full-stop rule: a non-empty message whose last character has a code
// above "." (0x2E) gets one "." appended. The text is wide, so a character of
// a double-byte code page is one character, above the stop.
std::wstring WithFullStop(const std::wstring& message);

// The last-resort text: "Exception <kind> in module <module> at <address>."
// LF, then the message with "." unless it already ends with one.
std::wstring LastResortText(const std::wstring& kind, const std::wstring& module,
                            const void* address, const std::wstring& message);

}  // namespace forms
