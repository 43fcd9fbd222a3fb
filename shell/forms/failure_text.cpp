/*
 * Builds the last-resort box's wording by plain string joining, with no window calls.
 */
#include "failure_text.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>

namespace forms {

std::wstring LastResortText(const std::wstring& kind, const std::wstring& module,
                            const void* address, const std::wstring& message) {
  // Two hex digits per byte plus the terminating NUL: 9 chars on 32-bit, 17 on 64-bit.
  char where[2 * sizeof(void*) + 1];
  // Eight digits on 32-bit Windows, sixteen where addresses need them.
  std::snprintf(where, sizeof where, "%0*" PRIXPTR, static_cast<int>(2 * sizeof(void*)),
                reinterpret_cast<uintptr_t>(address));
  std::wstring text = L"Exception " + kind + L" in module " + module + L" at " +
                      std::wstring(where, where + std::char_traits<char>::length(where)) + L".\n" +
                      message;
  // An empty message gets no period, so the text then ends in LF.
  if (!message.empty() && message.back() != L'.') text += L".";
  return text;
}

}  // namespace forms
