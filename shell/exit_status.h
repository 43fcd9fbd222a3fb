// The exit statuses of the unattended run, fixed for the tools that start it.
// (The window's are 1 after "Valmis" and 0 when it is closed.)
#pragma once

namespace unattended {

enum ExitStatus : int {
  kDone = 0,          // the update ran to its end
  kListNotRead = 2,   // update.pak could not be read; nothing was run
  kUpdateFailed = 3,  // a failure stopped the update where it happened
  kUnexpected = 4,    // a failure of no known kind
  kLogRefused = 5,    // the log file is part of the store, the delivery or the program; nothing was
                      // run or written
  kProgramRefused = 6,  // run with the computer's rights, from a program file or folder that
                        // others than administrators may change; nothing was run
};

}  // namespace unattended
