#include "failure_text.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>

namespace forms {

std::string WithFullStop(const std::string& message, bool (*lead_byte)(unsigned char)) {
  if (message.empty()) return message;
  bool wide_last = false;
  if (lead_byte != nullptr) {
    // Walk whole characters so a trail byte is never taken for the last one.
    size_t i = 0;
    while (i < message.size()) {
      size_t step =
          (lead_byte(static_cast<unsigned char>(message[i])) && i + 1 < message.size()) ? 2 : 1;
      wide_last = step == 2;
      i += step;
    }
  }
  if (wide_last || static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

std::string LastResortText(const std::string& kind, const std::string& module, const void* address,
                           const std::string& message) {
  char where[2 * sizeof(void*) + 1];
  // Eight digits on 32-bit Windows, sixteen where addresses need them.
  std::snprintf(where, sizeof where, "%0*" PRIXPTR, static_cast<int>(2 * sizeof(void*)),
                reinterpret_cast<uintptr_t>(address));
  std::string text =
      "Exception " + kind + " in module " + module + " at " + where + ".\n" + message;
  if (!message.empty() && message.back() != '.') text += ".";
  return text;
}

}  // namespace forms
