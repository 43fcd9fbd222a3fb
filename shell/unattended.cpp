#include "unattended.h"

#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "caught_failure.h"
#include "forms/failure_text.h"
#include "log_file.h"
#include "question_store/code_page.h"
#include "question_store/line_list.h"
#include "question_store/update.h"

namespace unattended {

namespace {

struct Outcome {
  int status = kDone;
  std::wstring message;  // as the failure box would show it; empty when done
  // A check's further failures and warnings, each with its full stop.
  std::vector<std::wstring> further;
  std::vector<std::wstring> warnings;
};

// Call from a catch block. The program's own failure kinds and lack of memory
// get `status`; anything else is unexpected.
Outcome CaughtOutcome(int status) {
  const CaughtFailure failure = Caught();
  return {failure.own ? status : kUnexpected, failure.box_text};
}

// What a run of the list would meet: its first failure as the outcome, and
// what else the check found.
Outcome Check(const qs::ProgramPlace& program, const qs::LineList& update_list) {
  Outcome outcome;
  try {
    qs::CheckReport report = qs::CheckUpdate(program, update_list, qs::DefaultFileSystem());
    for (const std::wstring& f : report.further_failures)
      outcome.further.push_back(forms::WithFullStop(f));
    for (const std::wstring& w : report.warnings)
      outcome.warnings.push_back(forms::WithFullStop(w));
    if (report.failure) std::rethrow_exception(report.failure);
  } catch (...) {
    Outcome failed = CaughtOutcome(kUpdateFailed);
    failed.further = std::move(outcome.further);
    failed.warnings = std::move(outcome.warnings);
    return failed;
  }
  return outcome;
}

// Reads the list, checks the log file against it and opens it, and runs the
// update (or, with `check`, looks at what it would meet). The list is read
// before the log is checked only to know the names; nothing is written
// before the check.
Outcome Update(const qs::ProgramPlace& program, const std::wstring& log_path, bool check,
               LogFile* log) {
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
        refusal = log->Open(log_path, program, list_read ? &update_list : nullptr);
      } catch (...) {
        refusal = L"Refused log file (it could not be checked): " + Caught().message;
      }
      if (refusal) throw LogRefused(*refusal);
    } catch (...) {
      return CaughtOutcome(kLogRefused);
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

const wchar_t* ResultWord(int status) {
  switch (status) {
    case kDone: return L"done";
    case kListNotRead: return L"update list not read";
    case kUpdateFailed: return L"update failed";
    default: return L"unexpected failure";
  }
}

std::wstring LocalTime() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  wchar_t text[32];
  std::swprintf(text, sizeof text / sizeof text[0], L"%04u-%02u-%02u %02u:%02u:%02u", t.wYear,
                t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
  return text;
}

// Writes all of `bytes` in one call; false when it could not.
bool WriteAll(HANDLE file, const std::string& bytes) {
  DWORD written = 0;
  return WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                   /*lpOverlapped=*/nullptr) &&
         written == bytes.size();
}

// A log field that holds no tab, CR or LF: each becomes "<TAB>", "<CR>" or
// "<LF>", and "<" itself "<LT>", so that every "<" starts one of these four.
std::wstring LogField(const std::wstring& text) {
  std::wstring field;
  for (wchar_t c : text) {
    switch (c) {
      case L'\t': field += L"<TAB>"; break;
      case L'\r': field += L"<CR>"; break;
      case L'\n': field += L"<LF>"; break;
      case L'<': field += L"<LT>"; break;
      default: field += c;
    }
  }
  return field;
}

// A line of the log: time, program folder, result, message, separated by
// tabs, CR LF.
std::wstring LogLine(const std::wstring& time, const std::wstring& folder,
                     const std::wstring& result, const std::wstring& message) {
  return LogField(time) + L"\t" + LogField(folder) + L"\t" + LogField(result) + L"\t" +
         LogField(message) + L"\r\n";
}

// The run's line at the end of the log; a check's line says so, and its
// further failures and warnings follow, one line each.
std::wstring LogLines(const Outcome& outcome, bool check, const std::wstring& folder) {
  const std::wstring time = LocalTime();
  const std::wstring status = std::to_wstring(outcome.status) + L" ";
  if (!check) return LogLine(time, folder, status + ResultWord(outcome.status), outcome.message);
  std::wstring lines =
      LogLine(time, folder, status + L"check: " + ResultWord(outcome.status), outcome.message);
  for (const std::wstring& f : outcome.further)
    lines += LogLine(time, folder, L"check: further failure", f);
  for (const std::wstring& w : outcome.warnings)
    lines += LogLine(time, folder, L"check: warning", w);
  return lines;
}

// What goes to standard error: the failure's message, then a check's further
// failures and warnings, one line each; empty when there is none.
std::wstring StandardErrorText(const Outcome& outcome) {
  std::wstring text;
  if (!outcome.message.empty()) text += outcome.message + L"\r\n";
  for (const std::wstring& f : outcome.further) text += L"further failure: " + f + L"\r\n";
  for (const std::wstring& w : outcome.warnings) text += L"warning: " + w + L"\r\n";
  return text;
}

// The message on standard error, when that is a file or a pipe: a program
// without a console has nowhere else to write it.
void TellStandardError(const std::wstring& text) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
  const DWORD type = GetFileType(err);
  if (type != FILE_TYPE_DISK && type != FILE_TYPE_PIPE) return;
  WriteAll(err, qs::ToCodePageMarked(text));
}

}  // namespace

int Run(const Switches& switches, const qs::ProgramPlace& program) {
  // Nobody answers a box here: a drive that is gone, a file that cannot be
  // opened or a crash fails the call or ends the process instead of asking.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);

  Outcome outcome;
  LogFile log;
  try {
    outcome = Update(program, switches.log, switches.check, &log);
  } catch (...) {
    outcome.status = kUnexpected;  // the failure's own text could not be made
  }
  try {
    if (outcome.status != kLogRefused)
      log.Append(LogLines(outcome, switches.check, program.folder));
    if (const std::wstring text = StandardErrorText(outcome); !text.empty())
      TellStandardError(text);
  } catch (...) {
    // Reporting never changes the status of the update.
  }
  return outcome.status;
}

}  // namespace unattended
