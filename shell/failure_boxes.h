// The boxes that show a failure: the failure box of the default failure
// handler, and the last-resort box for what no window caught.
#pragma once

#include <string>

namespace forms {

// The failure box: text by the full-stop rule, caption the application title,
// error icon, owned by the application window.
void ShowException(const std::string& message);
// For failures that no window caught: the last-resort box.
void ShowLastResort(const std::string& kind, const std::string& message, const void* address);

// 8-bit text in the system's code page to wide text.
std::wstring AnsiToWide(const std::string& text);

}  // namespace forms
