// Standard error of the unattended run: a program without a console has
// nowhere else to say why it failed.
#pragma once

#include <string>

#include "outcome.h"

namespace unattended {

// The failure's message, then a check's further failures and warnings, one
// line each, CR LF; empty when there is none.
std::wstring StandardErrorText(const Outcome& outcome);

// Writes `text` in the system's code page (a character it lacks as
// "<U+XXXX>") when standard error is a file or a pipe; else nothing.
void TellStandardError(const std::wstring& text);

}  // namespace unattended
