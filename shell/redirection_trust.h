// Windows' own guard against following a junction that someone without
// administrator rights made.
#pragma once

// Asks Windows (11 22H2 and later) to refuse, for this process, to follow a
// junction or symbolic link that a user without administrator rights made:
// a second line behind the program's own check that a run stays inside its
// folder. True when the policy is on; where Windows lacks it, false and
// nothing changes.
bool TrustOnlyAdministratorsRedirections();
