#include "unattended.h"

#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "caught_failure.h"
#include "log_file.h"
#include "question_store/code_page.h"
#include "question_store/line_list.h"
#include "question_store/update.h"

namespace unattended {

namespace {

struct Outcome {
  int status = kDone;
  std::wstring message;  // as the failure box would show it; empty when done
};

// Call from a catch block. The program's own failure kinds and lack of memory
// get `status`; anything else is unexpected.
Outcome CaughtOutcome(int status) {
  const CaughtFailure failure = Caught();
  return {failure.own ? status : kUnexpected, failure.box_text};
}

// Reads the list, checks the log file against it and opens it, and runs the
// update. The list is read before the log is checked only to know the names;
// nothing is written before the check.
Outcome Update(const std::wstring& log_path, LogFile* log) {
  Outcome outcome;
  qs::LineList update_list;
  bool list_read = false;
  try {
    qs::ReadUpdateList(update_list, qs::DefaultFileSystem());
    list_read = true;
  } catch (...) {
    outcome = CaughtOutcome(kListNotRead);
  }
  if (!log_path.empty()) {
    try {
      std::optional<std::wstring> refusal;
      try {
        refusal = log->Open(log_path, list_read ? &update_list : nullptr);
      } catch (...) {
        refusal = L"Refused log file (it could not be checked): " + Caught().message;
      }
      if (refusal) throw LogRefused(*refusal);
    } catch (...) {
      return CaughtOutcome(kLogRefused);
    }
  }
  if (outcome.status != kDone) return outcome;
  try {
    qs::RunUpdate(update_list, qs::DefaultFileSystem());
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

// One line at the end of the log: time, program folder, result, message,
// separated by tabs, CR LF.
std::wstring LogLine(const Outcome& outcome) {
  std::wstring folder;
  try {
    folder = qs::ProgramFolder(qs::DefaultFileSystem());
  } catch (...) {
  }
  return LogField(LocalTime()) + L"\t" + LogField(folder) + L"\t" +
         LogField(std::to_wstring(outcome.status) + L" " + ResultWord(outcome.status)) + L"\t" +
         LogField(outcome.message) + L"\r\n";
}

// The message on standard error, when that is a file or a pipe: a program
// without a console has nowhere else to write it.
void TellStandardError(const std::wstring& message) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
  const DWORD type = GetFileType(err);
  if (type != FILE_TYPE_DISK && type != FILE_TYPE_PIPE) return;
  WriteAll(err, qs::ToCodePageMarked(message + L"\r\n"));
}

}  // namespace

int Run(const Switches& switches) {
  // Nobody answers a box here: a drive that is gone, a file that cannot be
  // opened or a crash fails the call or ends the process instead of asking.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);

  Outcome outcome;
  LogFile log;
  try {
    outcome = Update(switches.log, &log);
  } catch (...) {
    outcome.status = kUnexpected;  // the failure's own text could not be made
  }
  try {
    if (outcome.status != kLogRefused) log.Append(LogLine(outcome));
    if (!outcome.message.empty()) TellStandardError(outcome.message);
  } catch (...) {
    // Reporting never changes the status of the update.
  }
  return outcome.status;
}

}  // namespace unattended
