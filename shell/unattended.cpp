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

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// The words after the program's name, split as the C run time splits them:
// blanks outside double quotes separate; 2n backslashes before a quote give
// n and the quote toggles quoting; 2n+1 give n and a literal quote.
std::vector<std::wstring> Words(const std::wstring& line) {
  size_t i = 0;
  // The program's name: up to the closing quote or the first blank, no
  // backslash rules.
  if (i < line.size() && line[i] == L'"') {
    i = line.find(L'"', 1);
    i = i == std::wstring::npos ? line.size() : i + 1;
  }
  while (i < line.size() && !IsBlank(line[i])) ++i;

  std::vector<std::wstring> words;
  for (;;) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i >= line.size()) break;
    std::wstring word;
    bool quoted = false;
    while (i < line.size() && (quoted || !IsBlank(line[i]))) {
      size_t slashes = 0;
      while (i < line.size() && line[i] == L'\\') ++slashes, ++i;
      if (i < line.size() && line[i] == L'"') {
        word.append(slashes / 2, L'\\');
        if (slashes % 2 == 1) {
          word += L'"';
        } else if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
          word += L'"';  // "" inside quotes is one quote
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        word.append(slashes, L'\\');
        if (slashes == 0) word += line[i++];
      }
    }
    words.push_back(word);
  }
  return words;
}

std::wstring Upper(std::wstring text) {
  for (wchar_t& c : text) {
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  }
  return text;
}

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
    std::optional<std::wstring> refusal;
    try {
      refusal = log->Open(log_path, list_read ? &update_list : nullptr);
    } catch (...) {
      refusal =
          L"Refused log file (it could not be checked): " + CaughtOutcome(kLogRefused).message;
    }
    if (refusal) return {kLogRefused, forms::WithFullStop(*refusal)};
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

Switches ParseCommandLine(const std::wstring& command_line) {
  Switches switches;
  for (const std::wstring& word : Words(command_line)) {
    if (word.size() < 2 || (word[0] != L'/' && word[0] != L'-')) continue;
    const std::wstring name = Upper(word.substr(1));
    if (name == L"S") {
      switches.silent = true;
    } else if (name.compare(0, 4, L"LOG=") == 0) {
      switches.log = word.substr(5);
    }
  }
  return switches;
}

Switches FromThisProcess() {
  const wchar_t* line = GetCommandLineW();
  return ParseCommandLine(line != nullptr ? line : L"");
}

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
