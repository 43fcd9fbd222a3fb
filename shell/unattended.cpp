#include "unattended.h"

#include <windows.h>

#include <optional>
#include <string>

#include "caught_failure.h"
#include "log_file.h"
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
Outcome Check(const qs::ProgramPlace& program, const qs::LineList& update_list) {
  Outcome outcome;
  try {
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

// Reads the list, checks the log file against it and opens it, and runs the
// update (or, with `check`, looks at what it would meet). The list is read
// before the log is checked only to know the names; nothing is written
// before the check.
Outcome RunOrCheck(const qs::ProgramPlace& program, const std::wstring& log_path, bool check,
                   LogFile& log) {
  Outcome outcome;
  qs::LineList update_list;
  bool list_read = false;
  try {
    qs::ReadUpdateList(program.folder, update_list, qs::DefaultFileSystem());
    list_read = true;
  } catch (...) {
    outcome = CaughtOutcome(kListNotRead);
  }
  if (!log_path.empty()) {
    try {
      std::optional<std::wstring> refusal;
      try {
        refusal = log.Open(log_path, program, list_read ? &update_list : nullptr);
      } catch (...) {
        refusal = L"Refused log file (it could not be checked): " + CurrentFailure().message;
      }
      if (refusal) return {kLogRefused, WithFullStop(*refusal)};
    } catch (...) {
      return CaughtOutcome(kLogRefused);  // no memory for the refusal's text
    }
  }
  if (outcome.status != kDone) return outcome;
  if (check) return Check(program, update_list);
  try {
    qs::RunUpdate(program, update_list, qs::DefaultFileSystem());
  } catch (...) {
    return CaughtOutcome(kUpdateFailed);
  }
  return {};
}

}  // namespace

int Run(const Switches& switches, const qs::ProgramPlace& program) {
  // Nobody answers a box here: a drive that is gone, a file that cannot be
  // opened or a crash fails the call or ends the process instead of asking.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);

  Outcome outcome;
  LogFile log;
  try {
    outcome = RunOrCheck(program, switches.log, switches.check, log);
  } catch (...) {
    outcome.status = kUnexpected;  // the failure's own text could not be made
  }
  try {
    if (outcome.status != kLogRefused)
      log.Append(LogLines(outcome, switches.check, LogTime(), program.folder));
    if (const std::wstring text = StandardErrorText(outcome); !text.empty())
      TellStandardError(text);
  } catch (...) {
    // Reporting never changes the status of the update.
  }
  return outcome.status;
}

}  // namespace unattended
