// A run with the computer's rights must not start a program that a player
// can change: who runs this process, and whether anyone but the
// administrators may change the program's file or add and remove files in
// its folder (as OpenSSH's StrictModes refuses files others can write).
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace unattended {

// The calls the check makes, so a test can give any account and any
// security descriptor.
class SecurityCalls {
 public:
  virtual ~SecurityCalls() = default;
  // The process's own token, for querying.
  virtual HANDLE OpenOwnToken();
  virtual BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind, void* info,
                                   DWORD size, DWORD* needed);
  // A file or folder opened only to read its security descriptor.
  virtual HANDLE OpenToReadRights(const wchar_t* path);
  // Owner and DACL of what `h` is; *sd is freed with LocalFree.
  virtual DWORD GetSecurityInfo(HANDLE h, PSID* owner, PACL* dacl, PSECURITY_DESCRIPTOR* sd);
  virtual BOOL CloseHandle(HANDLE h);
};

SecurityCalls& RealSecurityCalls();

enum class Account {
  kComputer,  // LocalSystem, LocalService, NetworkService; also a token that cannot be read
  kElevated,  // an elevated administrator (a keeper's prompt, installer detection)
  kPlayer,    // anyone else
};

Account AccountOfThisProcess(SecurityCalls& calls);

// What the descriptor lets others do: true when an account other than
// Administrators, SYSTEM, TrustedInstaller and `also_trusted` (may be null)
// owns the object, or may write, append to, delete, rename, change the
// permissions or the owner of it, or (a folder) add or remove entries in it.
// Deny entries count only for that same account or for Everyone; an entry
// that cannot be read counts as allowing.
bool OthersMayChange(PSECURITY_DESCRIPTOR sd, PSID owner, PACL dacl, PSID also_trusted);

// What makes the program's place one that players could change.
struct UnsafePlace {
  enum What { kProgram, kFolder } what;
  bool unreadable;    // its rights could not be read
  std::wstring path;  // the program's full name, or its folder's
};

// Whether players could change the program at `executable` or its folder:
// each is read through a handle of its own, and one whose rights cannot be
// read counts as changeable. The running account counts as an
// administrator when `trust_self`.
std::optional<UnsafePlace> FindUnsafePlace(SecurityCalls& calls, const std::wstring& executable,
                                           bool trust_self);

// The refusal of a run with the computer's rights from `place`, without its
// full stop.
std::wstring RefusalText(const UnsafePlace& place);

// The check's warning to an administrator: a run with the computer's rights
// from `place` would be refused.
std::wstring WarningText(const UnsafePlace& place);

}  // namespace unattended
