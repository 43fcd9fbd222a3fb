// The /LOG file of an unattended run: checked against the store, the
// delivery and the program by what it is (volume and file identity), not
// only by how its name is spelled, then appended to through the very handle
// that was checked.
#pragma once

#include <windows.h>

#include <exception>
#include <optional>
#include <string>

#include "forms/handle.h"
#include "question_store/line_list.h"
#include "question_store/paths.h"

namespace unattended {

// The failure of a log file that may not be written; its message has no full
// stop of its own (the failure box's rule gives it one).
class LogRefused : public std::exception {
 public:
  explicit LogRefused(std::wstring message) : message_(std::move(message)) {}
  const std::wstring& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return "log file refused"; }

 private:
  std::wstring message_;
};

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
  forms::UniqueFile handle_;
};

}  // namespace unattended
