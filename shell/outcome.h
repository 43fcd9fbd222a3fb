// What an unattended run came to: its exit status, and what the log and
// standard error say of it.
#pragma once

#include <string>
#include <vector>

#include "exit_status.h"

namespace unattended {

struct Outcome {
  ExitStatus status = kDone;
  std::wstring message;  // as the failure box would show it; empty when done
  // A check's failures after the first and its warnings, each with its full
  // stop.
  std::vector<std::wstring> further_failures;
  std::vector<std::wstring> warnings;
};

}  // namespace unattended
