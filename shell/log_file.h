// The /LOG file of an unattended run: checked against the store, the
// delivery and the program by what it is (volume and file identity), not
// only by how its name is spelled, then appended to through the very handle
// that was checked; and the lines written there.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "outcome.h"
#include "question_store/line_list.h"
#include "question_store/paths.h"
#include "unique_handle.h"

namespace unattended {

// The lines one run appends to the log: time, game folder, result ("0 done",
// a check's "0 check: done", ...) and message, separated by tabs, CR LF; a
// check's further failures and warnings follow, one line each. No field holds
// a tab, CR or LF: each becomes "<TAB>", "<CR>" or "<LF>", and "<" itself
// "<LT>", so that every "<" starts one of these four.
std::wstring LogLines(const Outcome& outcome, bool check, const std::wstring& time,
                      const std::wstring& folder);

// The local time as the log writes it: "YYYY-MM-DD HH:MM:SS".
std::wstring LogTime();

class LogFile {
 public:
  // Checks `path` (relative ones from the current folder) against the
  // program at `program` and opens it for appending, creating it when
  // missing. `list` is the update list, or nullptr when update.pak could not
  // be read. Gives the refusal's message (without its full stop) when the
  // log may not be written; then nothing has been created or written.
  std::optional<std::wstring> Open(const std::wstring& path, const qs::ProgramPlace& program,
                                   const qs::LineList* list);

  // Appends `line` in the system's code page (a character it lacks as
  // "<U+XXXX>"); nothing when the log could not be opened.
  void Append(const std::wstring& line);

  LogFile() = default;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

 private:
  win32::UniqueFile handle_;
};

}  // namespace unattended
