#include "unattended.h"

#include <windows.h>

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "failure_text.h"
#include "question_store/errors.h"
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

bool LeadByte(unsigned char c) { return IsDBCSLeadByte(c) != FALSE; }

// The text of the failure box: the message by the full-stop rule.
std::string AsBoxShowsIt(const std::string& message) {
  return forms::WithFullStop(message, LeadByte);
}

struct Outcome {
  int status = kDone;
  std::string message;  // as the failure box would show it; empty when done
};

// Call from a catch block. The program's own failure kinds and lack of memory
// get `status`; anything else is unexpected. The text is the failure box's.
Outcome Caught(int status) {
  try {
    throw;
  } catch (const qs::Exception& e) {
    return {status, AsBoxShowsIt(e.Message())};
  } catch (const std::bad_alloc&) {
    return {status, AsBoxShowsIt(qs::kOutOfMemory)};
  } catch (const std::exception& e) {
    return {kUnexpected, AsBoxShowsIt(e.what())};
  } catch (...) {
    return {kUnexpected, AsBoxShowsIt("Unknown failure")};
  }
}

Outcome Update() {
  qs::LineList update_list;
  try {
    qs::ReadUpdateList(update_list);
  } catch (...) {
    return Caught(kListNotRead);
  }
  try {
    qs::RunUpdate(update_list);
  } catch (...) {
    return Caught(kUpdateFailed);
  }
  return {};
}

const char* ResultWord(int status) {
  switch (status) {
    case kDone: return "done";
    case kListNotRead: return "update list not read";
    case kUpdateFailed: return "update failed";
    default: return "unexpected failure";
  }
}

std::string LocalTime() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay,
                t.wHour, t.wMinute, t.wSecond);
  return text;
}

// Writes all of `bytes` in one call; false when it could not.
bool WriteAll(HANDLE file, const std::string& bytes) {
  DWORD written = 0;
  return WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                   /*lpOverlapped=*/nullptr) &&
         written == bytes.size();
}

// One line at the end of the log: time, program folder, result, message,
// separated by tabs, in the system's code page, CR LF. A log that cannot be
// written is left as it is.
void AppendToLog(const std::wstring& path, const Outcome& outcome) {
  std::string folder;
  try {
    folder = qs::ProgramFolder();
  } catch (...) {
  }
  const std::string line = LocalTime() + "\t" + folder + "\t" + std::to_string(outcome.status) +
                           " " + ResultWord(outcome.status) + "\t" + outcome.message + "\r\n";
  // Appends only; others may read and append at the same time.
  HANDLE log = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           /*lpSecurityAttributes=*/nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           /*hTemplateFile=*/nullptr);
  if (log == INVALID_HANDLE_VALUE) return;
  WriteAll(log, line);
  CloseHandle(log);
}

// The message on standard error, when that is a file or a pipe: a program
// without a console has nowhere else to write it.
void TellStandardError(const std::string& message) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
  const DWORD type = GetFileType(err);
  if (type != FILE_TYPE_DISK && type != FILE_TYPE_PIPE) return;
  WriteAll(err, message + "\r\n");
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
  Outcome outcome;
  try {
    outcome = Update();
  } catch (...) {
    outcome.status = kUnexpected;  // the failure's own text could not be made
  }
  try {
    if (!switches.log.empty()) AppendToLog(switches.log, outcome);
    if (!outcome.message.empty()) TellStandardError(outcome.message);
  } catch (...) {
    // Reporting never changes the status of the update.
  }
  return outcome.status;
}

}  // namespace unattended
