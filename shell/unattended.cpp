#include "unattended.h"

#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "caught_failure.h"
#include "forms/failure_text.h"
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

// The text of the failure box: the message by the full-stop rule.
std::string AsBoxShowsIt(const std::string& message) {
  return forms::WithFullStop(message, qs::IsLeadByte);
}

struct Outcome {
  int status = kDone;
  std::string message;  // as the failure box would show it; empty when done
};

// Call from a catch block. The program's own failure kinds and lack of memory
// get `status`; anything else is unexpected.
Outcome CaughtOutcome(int status) {
  const CaughtFailure failure = Caught();
  return {failure.own ? status : kUnexpected, failure.box_text};
}

// The text read in the system's code page.
std::wstring FromAnsi(const std::string& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), n);
  return wide;
}

// The text in the given code page; characters it lacks become its default
// character, never a look-alike.
std::string ToCodePage(UINT code_page, const std::wstring& text) {
  if (text.empty()) return {};
  const DWORD flags = code_page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const int size = static_cast<int>(text.size());
  const int n = WideCharToMultiByte(code_page, flags, text.data(), size, nullptr, 0,
                                    /*lpDefaultChar=*/nullptr, /*lpUsedDefaultChar=*/nullptr);
  std::string bytes(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(code_page, flags, text.data(), size, bytes.data(), n,
                      /*lpDefaultChar=*/nullptr, /*lpUsedDefaultChar=*/nullptr);
  return bytes;
}

// A call that fills a buffer of a given size and returns the length, or the
// size it needs, or 0 on failure; empty on failure.
template <typename Fill>
std::wstring Filled(Fill fill) {
  std::wstring text(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = fill(text.data(), static_cast<DWORD>(text.size()));
    if (n == 0) return {};
    if (n < text.size()) {
      text.resize(n);
      return text;
    }
    text.resize(n);
  }
}

// The path made full as Windows makes it before opening it: from the current
// folder (or the drive's), "." and ".." resolved, trailing dots and blanks of
// the last component dropped. Empty when it cannot be made.
std::wstring FullPath(const std::wstring& path) {
  return Filled([&](wchar_t* buffer, DWORD size) {
    return GetFullPathNameW(path.c_str(), size, buffer, /*lpFilePart=*/nullptr);
  });
}

// The final path of an existing folder: long names, and the real place behind
// a subst or mapped drive, a junction or a symbolic link. Empty when the
// folder cannot be opened.
std::wstring FinalFolderPath(const std::wstring& folder) {
  // No access asked: only the name is wanted. Any sharing, so that nobody's
  // open is disturbed.
  HANDLE handle = CreateFileW(folder.c_str(), /*dwDesiredAccess=*/0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              /*lpSecurityAttributes=*/nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, /*hTemplateFile=*/nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  std::wstring path = Filled([&](wchar_t* buffer, DWORD size) {
    return GetFinalPathNameByHandleW(handle, buffer, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  });
  CloseHandle(handle);
  return path;
}

// A full file path as the file is found: its folder by its final path, a
// short (8.3) name of an existing file made long. When the folder does not
// exist, the path as given: no file can be created there. The file itself is
// never opened.
std::wstring AsFound(std::wstring path) {
  if (std::wstring long_path = Filled([&](wchar_t* buffer, DWORD size) {
        return GetLongPathNameW(path.c_str(), buffer, size);
      });
      !long_path.empty()) {
    path = long_path;
  }
  const size_t cut = path.find_last_of(L"\\/");
  if (cut == std::wstring::npos) return path;
  // The folder with its separator: "C:" alone would be the drive's current
  // folder.
  const std::wstring folder = FinalFolderPath(path.substr(0, cut + 1));
  return folder.empty() ? path : folder + L"\\" + path.substr(cut + 1);
}

// A path in the form the comparison reads: letters in upper case by the
// system's own rules (not the user's language), as UTF-8, which has no lead
// bytes.
std::string Comparable(const std::wstring& path) {
  std::wstring upper = path;
  if (!path.empty()) {
    const int size = static_cast<int>(path.size());
    const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, path.data(), size,
                                upper.data(), size, /*lpVersionInformation=*/nullptr,
                                /*lpReserved=*/nullptr, /*sortHandle=*/0);
    if (n != size) upper = path;
  }
  return ToCodePage(CP_UTF8, upper);
}

bool NoLeadBytes(unsigned char) { return false; }

// Why the log file may not be written, or nothing. It may not be the question
// folder or lie inside it, nor be update.pak, the program or a file the
// update list names: names compared the way Windows opens them, after making
// the log's path full from the current folder.
std::optional<std::string> LogRefusal(const std::wstring& log, const qs::LineList& list) {
  const std::wstring full = FullPath(log);
  if (full.empty())
    return "Refused log file (no full path can be made of it): " + ToCodePage(CP_ACP, log);
  const std::string log_path = Comparable(AsFound(full));

  const std::string exe = qs::DefaultFileSystem().ExecutablePath();
  const std::string folder_bytes = qs::ProgramFolder(qs::DefaultFileSystem());
  std::wstring folder = FromAnsi(folder_bytes);
  if (std::wstring final = FinalFolderPath(folder); !final.empty()) folder = final + L"\\";
  auto is = [&](const std::wstring& name, bool or_inside) {
    const qs::PathRelation relation =
        qs::RelationOf(log_path, Comparable(folder + name), NoLeadBytes);
    return relation == qs::PathRelation::kSame ||
           (or_inside && relation == qs::PathRelation::kInside);
  };

  const char* reason = nullptr;
  if (is(FromAnsi(std::string(qs::kQuestionFolderName)), /*or_inside=*/true)) {
    reason = "the question folder or a file inside it";
  } else if (is(FromAnsi(qs::kUpdateListName), false)) {
    reason = "the update list";
  } else if (is(FromAnsi(exe.substr(folder_bytes.size())), false)) {
    reason = "the update program itself";
  } else {
    for (int32_t i = 0; i < list.Count() && reason == nullptr; ++i) {
      if (is(FromAnsi(list.Get(i)), false)) reason = "a file the update list names";
    }
  }
  if (reason == nullptr) return std::nullopt;
  return std::string("Refused log file (") + reason + "): " + ToCodePage(CP_ACP, full);
}

// Reads the list, checks the log file against it and runs the update.
// *log_allowed is set once the log file has passed the check; the list is
// read before that only to know the names, and nothing is written before it.
Outcome Update(const std::wstring& log, bool* log_allowed) {
  Outcome outcome;
  qs::LineList update_list;
  try {
    qs::ReadUpdateList(update_list, qs::DefaultFileSystem());
  } catch (...) {
    outcome = CaughtOutcome(kListNotRead);
  }
  if (!log.empty()) {
    std::optional<std::string> refusal;
    try {
      refusal = LogRefusal(log, update_list);
    } catch (...) {
      refusal = "Refused log file (it could not be checked): " + CaughtOutcome(kLogRefused).message;
    }
    if (refusal) return {kLogRefused, AsBoxShowsIt(*refusal)};
    *log_allowed = true;
  }
  if (outcome.status != kDone) return outcome;
  try {
    qs::RunUpdate(update_list, qs::DefaultFileSystem());
  } catch (...) {
    return CaughtOutcome(kUpdateFailed);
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

// A log field that holds no tab, CR or LF: each becomes "<TAB>", "<CR>" or
// "<LF>", and "<" itself "<LT>", so that every "<" starts one of these four.
std::string LogField(const std::string& text) {
  std::string field;
  for (char c : text) {
    switch (c) {
      case '\t': field += "<TAB>"; break;
      case '\r': field += "<CR>"; break;
      case '\n': field += "<LF>"; break;
      case '<': field += "<LT>"; break;
      default: field += c;
    }
  }
  return field;
}

// One line at the end of the log: time, program folder, result, message,
// separated by tabs, in the system's code page, CR LF. A log that cannot be
// written is left as it is.
void AppendToLog(const std::wstring& path, const Outcome& outcome) {
  std::string folder;
  try {
    folder = qs::ProgramFolder(qs::DefaultFileSystem());
  } catch (...) {
  }
  const std::string line =
      LogField(LocalTime()) + "\t" + LogField(folder) + "\t" +
      LogField(std::to_string(outcome.status) + " " + ResultWord(outcome.status)) + "\t" +
      LogField(outcome.message) + "\r\n";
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
  // Nobody answers a box here: a drive that is gone, a file that cannot be
  // opened or a crash fails the call or ends the process instead of asking.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);

  Outcome outcome;
  bool log_allowed = false;
  try {
    outcome = Update(switches.log, &log_allowed);
  } catch (...) {
    outcome.status = kUnexpected;  // the failure's own text could not be made
  }
  try {
    if (log_allowed) AppendToLog(FullPath(switches.log), outcome);
    if (!outcome.message.empty()) TellStandardError(outcome.message);
  } catch (...) {
    // Reporting never changes the status of the update.
  }
  return outcome.status;
}

}  // namespace unattended
