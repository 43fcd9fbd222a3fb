// The last-resort box's text, kept apart from the window so it can be tested
// alone.
#pragma once

#include <string>

namespace forms {

// The last-resort text: "Exception <kind> in module <module> at <address>."
// LF, then the message with "." unless it already ends with one.
std::wstring LastResortText(const std::wstring& kind, const std::wstring& module,
                            const void* address, const std::wstring& message);

}  // namespace forms
