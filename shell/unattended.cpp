#include "unattended.h"

#include <windows.h>

#include <optional>
#include <string>

#include "caught_failure.h"
#include "computer_rights.h"
#include "log_file.h"
#include "named_folder.h"
#include "outcome.h"
#include "question_store/line_list.h"
#include "question_store/update.h"
#include "standard_error.h"

namespace unattended {

namespace {

// Call from a catch block. The program's own failure kinds and lack of memory
// get `status`; anything else is unexpected.
Outcome CaughtOutcome(ExitStatus status) {
  const CaughtFailure failure = CurrentFailure();
  return {failure.expected ? status : kUnexpected, failure.box_text};
}

// What a run of the list would meet: its first failure as the outcome, and
// what else the check found.
Outcome Check(const qs::ProgramPlace& program, const qs::LineList& update_list,
              const std::optional<std::wstring>& place_warning) {
  Outcome outcome;
  try {
    if (place_warning) outcome.warnings.push_back(WithFullStop(*place_warning));
    qs::CheckReport report = qs::CheckUpdate(program, update_list, qs::DefaultFileSystem());
    for (const std::wstring& f : report.further_failures)
      outcome.further_failures.push_back(WithFullStop(f));
    for (const std::wstring& w : report.warnings) outcome.warnings.push_back(WithFullStop(w));
    if (report.failure) std::rethrow_exception(report.failure);
  } catch (...) {
    Outcome failed = CaughtOutcome(kUpdateFailed);
    failed.further_failures = std::move(outcome.further_failures);
    failed.warnings = std::move(outcome.warnings);
    return failed;
  }
  return outcome;
}

// Checks the log file against the store, the delivery (`list`; nullptr:
// any file of the game folder) and the program, and opens it; the refusal,
// when it may not be written.
std::optional<Outcome> OpenLog(const qs::ProgramPlace& program, const std::wstring& log_path,
                               const qs::LineList* list, LogFile& log) {
  if (log_path.empty()) return std::nullopt;
  try {
    std::optional<std::wstring> refusal;
    try {
      refusal = log.Open(log_path, program, list);
    } catch (...) {
      refusal = L"Refused log file (it could not be checked): " + CurrentFailure().message;
    }
    if (refusal) return Outcome{kLogRefused, WithFullStop(*refusal)};
  } catch (...) {
    return CaughtOutcome(kLogRefused);  // no memory for the refusal's text
  }
  return std::nullopt;
}

// Reads the list, checks the log file against it and opens it, and runs the
// update (or, with `check`, looks at what it would meet). The list is read
// before the log is checked only to know the names; nothing is written
// before the check.
Outcome RunOrCheck(const qs::ProgramPlace& program, const std::wstring& log_path, bool check,
                   const std::optional<std::wstring>& place_warning, LogFile& log) {
  Outcome outcome;
  qs::LineList update_list;
  bool list_read = false;
  try {
    qs::ReadUpdateList(program.folder, update_list, qs::DefaultFileSystem());
    list_read = true;
  } catch (...) {
    outcome = CaughtOutcome(kListNotRead);
  }
  if (std::optional<Outcome> refused =
          OpenLog(program, log_path, list_read ? &update_list : nullptr, log))
    return *refused;
  if (outcome.status != kDone) return outcome;
  if (check) return Check(program, update_list, place_warning);
  try {
    qs::RunUpdate(program, update_list, qs::DefaultFileSystem());
  } catch (...) {
    return CaughtOutcome(kUpdateFailed);
  }
  return {};
}

// Before anything is read: a run with the computer's rights refuses a
// program that players could change, and the game folder named with /DIR
// must be a folder. *place is the game folder the run works on. kDone, with
// the check's warning as its message when a run with the computer's rights
// would be refused; any other outcome ends the run (a refusal of the
// program's place is logged, the log checked as while the list cannot be
// read).
Outcome Prepare(const Switches& switches, const qs::ProgramPlace& program, LogFile& log,
                qs::ProgramPlace* place) {
  SecurityCalls& calls = RealSecurityCalls();
  const Account account = AccountOfThisProcess(calls);
  const std::optional<UnsafePlace> unsafe =
      account == Account::kComputer || switches.check
          ? FindUnsafePlace(calls, program.executable, account != Account::kComputer)
          : std::nullopt;
  // A name of which no full path can be made leaves the program's own
  // folder as the one the log is checked against and names.
  if (switches.dir) {
    if (const std::optional<std::wstring> folder = FullFolderPath(*switches.dir))
      place->folder = *folder;
  }
  if (unsafe && account == Account::kComputer) {
    if (std::optional<Outcome> refused = OpenLog(*place, switches.log, nullptr, log))
      return *refused;
    return {kProgramRefused, WithFullStop(RefusalText(*unsafe))};
  }
  if (switches.dir) {
    if (std::optional<std::wstring> refusal = GameFolderRefusal(*switches.dir)) {
      // No folder to keep the log out of but the program's own.
      if (std::optional<Outcome> refused = OpenLog(program, switches.log, nullptr, log))
        return *refused;
      return {kListNotRead, WithFullStop(*refusal)};
    }
  }
  Outcome ready;
  if (unsafe) ready.message = WarningText(*unsafe);
  return ready;
}

}  // namespace

int Run(const Switches& switches, const qs::ProgramPlace& program) {
  // Nobody answers a box here: a drive that is gone, a file that cannot be
  // opened or a crash fails the call or ends the process instead of asking.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);

  Outcome outcome;
  LogFile log;
  qs::ProgramPlace place = program;
  try {
    outcome = Prepare(switches, program, log, &place);
    if (outcome.status == kDone) {
      std::optional<std::wstring> place_warning;
      if (switches.check && !outcome.message.empty()) place_warning = std::move(outcome.message);
      outcome = RunOrCheck(place, switches.log, switches.check, place_warning, log);
    }
  } catch (...) {
    outcome.status = kUnexpected;  // the failure's own text could not be made
  }
  try {
    if (outcome.status != kLogRefused)
      log.Append(LogLines(outcome, switches.check, LogTime(), place.folder));
    if (const std::wstring text = StandardErrorText(outcome); !text.empty())
      TellStandardError(text);
  } catch (...) {
    // Reporting never changes the status of the update.
  }
  return outcome.status;
}

}  // namespace unattended
