// What a caught failure is, for every place that reports one: the failure
// box, the last-resort box and the unattended run.
#pragma once

#include <string>

struct CaughtFailure {
  const char* kind;       // the class name the last-resort box shows
  std::wstring message;   // as the failure carries it
  std::wstring box_text;  // as the failure box shows it: by the full-stop rule
  bool own;               // one of the program's own failure kinds, or lack of
                          // memory; anything else is unexpected
};

// The failure being handled. Call it from a catch block.
CaughtFailure Caught();
