// The boxes that show a failure: the failure box of the default failure
// handler, and the last-resort box for what no window caught.
#pragma once

#include <windows.h>

#include <string>

namespace forms {

// The failure box: the text as given, error icon; the application passes its
// window as `owner` and its title as `caption`.
void ShowFailureBox(HWND owner, const std::wstring& caption, const std::wstring& text_shown);
// For failures that no window caught: the last-resort box.
void ShowLastResort(const std::wstring& kind, const std::wstring& message, const void* address);

}  // namespace forms
