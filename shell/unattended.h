// The unattended run: "/S" updates without any window or box, for deployment
// tools; "/LOG=FILE" appends one line per run, and a FILE that is part of the
// store, the delivery or the program refuses the run. Exit statuses are
// fixed (exit_status.h).
#pragma once

#include <string>

#include "command_line.h"
#include "exit_status.h"
#include "question_store/paths.h"

namespace unattended {

// Runs the update of the program at `program` as the button does (or, with
// /CHECK, looks at what it would meet and changes nothing), writes the log
// line and, when standard error is a file or a pipe, the failure's message
// there; a check's further failures and warnings follow, one line each, in
// both. Never shows a window, lets Windows show none of its own boxes, and
// never throws; returns its exit status.
int Run(const Switches& switches, const qs::ProgramPlace& program);

}  // namespace unattended
