// The unattended run: "/S" updates without any window or box, for deployment
// tools; "/LOG=FILE" appends one line per run, and a FILE that is part of the
// store, the delivery or the program refuses the run. Exit statuses are
// fixed.
#pragma once

#include <string>

#include "command_line.h"
#include "question_store/paths.h"

namespace unattended {

enum Status : int {
  kDone = 0,          // the update ran to its end
  kListNotRead = 2,   // update.pak could not be read; nothing was run
  kUpdateFailed = 3,  // a failure stopped the update where it happened
  kUnexpected = 4,    // a failure of no known kind
  kLogRefused = 5,    // the log file is part of the store, the delivery or the program; nothing was
                      // run or written
};

// Runs the update of the program at `program` as the button does (or, with
// /CHECK, looks at what it would meet and changes nothing), writes the log line and, when standard
// error is a file or a pipe, the failure's message there; a check's further failures and warnings
// follow, one line each, in both. Never shows a window, lets Windows show none of its own boxes,
// and never throws; returns the exit status.
int Run(const Switches& switches, const qs::ProgramPlace& program);

}  // namespace unattended
