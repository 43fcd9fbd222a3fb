// Where the program may load DLLs from.
#pragma once

namespace forms {

// Restricts the search for DLLs loaded by name to Windows' system folder, so
// a DLL planted beside the program (say, in a Downloads folder, where Windows
// may start it elevated) is never loaded. Call first thing at start. Where
// Windows lacks the call (Vista and 7 without its update), the current
// folder at least leaves the search. True when the search is restricted.
bool LoadDllsFromSystemFolderOnly();

}  // namespace forms
