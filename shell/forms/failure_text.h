// The texts of the failure boxes, kept apart from the windows so they can be
// tested alone.
#pragma once

#include <string>

namespace forms {

// The full-stop rule: a non-empty message whose last character has a code
// above "." (0x2E) gets one "." appended. With `lead_byte` telling the lead
// bytes of a double-byte code page, a message that ends with a double-byte
// character always gets it.
std::string WithFullStop(const std::string& message, bool (*lead_byte)(unsigned char) = nullptr);

// The last-resort text: "Exception <kind> in module <module> at <address>."
// LF, then the message with "." unless it already ends with one.
std::string LastResortText(const std::string& kind, const std::string& module, const void* address,
                           const std::string& message);

}  // namespace forms
