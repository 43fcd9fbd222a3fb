// What a caught failure is, for every place that reports one: the failure
// box, the last-resort box and the unattended run.
#pragma once

#include <string>

#include "question_store/errors.h"

struct CaughtFailure {
  const char* kind;       // the class name the last-resort box shows
  std::wstring message;   // as the failure carries it
  std::wstring box_text;  // as the failure box shows it: by the full-stop rule
  bool expected;          // one of the program's own failure kinds, or lack of
                          // memory; anything else is unexpected
};

// The failure being handled. Call it from a catch block.
CaughtFailure CurrentFailure();

// The name the last-resort box gives a failure of `kind`.
const char* ShownKindName(qs::FailureKind kind);

// The full-stop rule: a non-empty message whose last character has a code
// above "." (0x2E) gets one "." appended. The text is wide, so a character of
// a double-byte code page is one character, above the stop.
std::wstring WithFullStop(const std::wstring& message);
