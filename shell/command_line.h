// The switches of the unattended run, read from a whole command line.
#pragma once

#include <optional>
#include <string>

namespace unattended {

struct Switches {
  bool silent = false;  // /S, or implied by /CHECK
  bool check = false;   // /CHECK: what the run would meet, changing nothing
  std::wstring log;     // /LOG=FILE; empty: no log
  // /DIR=FOLDER: the game folder of /S and /CHECK, when it is not the
  // program's own (the window always works in its own folder).
  std::optional<std::wstring> dir;
};

// The switches among the words of a whole command line (the program's name
// first). Case-insensitive, with "/" or "-"; any other word is ignored.
Switches ParseCommandLine(const std::wstring& command_line);

// The switches of this process's command line.
Switches FromThisProcess();

}  // namespace unattended
