#include "computer_rights.h"

#include <aclapi.h>

#include <vector>

#include "question_store/paths.h"

namespace unattended {

HANDLE SecurityCalls::OpenOwnToken() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  return token;
}

BOOL SecurityCalls::GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind, void* info,
                                        DWORD size, DWORD* needed) {
  return ::GetTokenInformation(token, kind, info, size, needed);
}

HANDLE SecurityCalls::OpenToReadRights(const wchar_t* path) {
  // Anyone may go on using it; a folder opens with backup semantics.
  return ::CreateFileW(path, READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       /*lpSecurityAttributes=*/nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                       /*hTemplateFile=*/nullptr);
}

DWORD SecurityCalls::GetSecurityInfo(HANDLE h, PSID* owner, PACL* dacl, PSECURITY_DESCRIPTOR* sd) {
  return ::GetSecurityInfo(h, SE_FILE_OBJECT,
                           OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, owner,
                           /*ppsidGroup=*/nullptr, dacl, /*ppSacl=*/nullptr, sd);
}

BOOL SecurityCalls::CloseHandle(HANDLE h) { return ::CloseHandle(h); }

SecurityCalls& RealSecurityCalls() {
  static SecurityCalls calls;
  return calls;
}

namespace {

// A SID built from its authority and sub-authorities.
struct KnownSid {
  SID_IDENTIFIER_AUTHORITY authority;
  std::vector<DWORD> parts;

  bool Is(PSID sid) const {
    if (sid == nullptr || !IsValidSid(sid)) return false;
    const SID_IDENTIFIER_AUTHORITY* a = GetSidIdentifierAuthority(sid);
    for (int i = 0; i < 6; ++i)
      if (a->Value[i] != authority.Value[i]) return false;
    if (*GetSidSubAuthorityCount(sid) != parts.size()) return false;
    for (size_t i = 0; i < parts.size(); ++i)
      if (*GetSidSubAuthority(sid, static_cast<DWORD>(i)) != parts[i]) return false;
    return true;
  }
};

constexpr SID_IDENTIFIER_AUTHORITY kNt = {{0, 0, 0, 0, 0, 5}};
constexpr SID_IDENTIFIER_AUTHORITY kWorld = {{0, 0, 0, 0, 0, 1}};
constexpr SID_IDENTIFIER_AUTHORITY kCreator = {{0, 0, 0, 0, 0, 3}};

const KnownSid kSystem{kNt, {18}};
const KnownSid kLocalService{kNt, {19}};
const KnownSid kNetworkService{kNt, {20}};
const KnownSid kAdministrators{kNt, {32, 544}};
const KnownSid kTrustedInstaller{
    kNt, {80, 956008885u, 3418522649u, 1831038044u, 1853292631u, 2271478464u}};
const KnownSid kEveryone{kWorld, {0}};
const KnownSid kCreatorOwner{kCreator, {0}};
const KnownSid kCreatorGroup{kCreator, {1}};
const KnownSid kOwnerRights{kCreator, {4}};

bool Trusted(PSID sid, PSID also_trusted) {
  if (kAdministrators.Is(sid) || kSystem.Is(sid) || kTrustedInstaller.Is(sid)) return true;
  return also_trusted != nullptr && sid != nullptr && IsValidSid(sid) &&
         EqualSid(sid, also_trusted);
}

// Rights that change a file, or what a folder holds: write or append (add a
// file or a folder), delete or rename, delete an entry, change the
// permissions or the owner, and the generic rights that include them.
constexpr ACCESS_MASK kChanging = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE |
                                  WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// The token's user, copied; empty when it cannot be read.
std::vector<BYTE> TokenUserSid(SecurityCalls& calls, HANDLE token) {
  DWORD needed = 0;
  calls.GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
  if (needed == 0 || needed > 4096) return {};
  std::vector<BYTE> buffer(needed);
  if (!calls.GetTokenInformation(token, TokenUser, buffer.data(), needed, &needed)) return {};
  const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  if (sid == nullptr || !IsValidSid(sid)) return {};
  const auto* bytes = static_cast<const BYTE*>(sid);
  return std::vector<BYTE>(bytes, bytes + GetLengthSid(sid));
}

std::vector<BYTE> OwnUserSid(SecurityCalls& calls) {
  const HANDLE token = calls.OpenOwnToken();
  if (token == nullptr) return {};
  std::vector<BYTE> sid = TokenUserSid(calls, token);
  calls.CloseHandle(token);
  return sid;
}

// Whether what `path` names may be changed by others; true when its rights
// cannot be read.
bool Changeable(SecurityCalls& calls, const std::wstring& path, PSID also_trusted,
                bool* unreadable) {
  *unreadable = true;
  const HANDLE h = calls.OpenToReadRights(path.c_str());
  if (h == INVALID_HANDLE_VALUE || h == nullptr) return true;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  const DWORD error = calls.GetSecurityInfo(h, &owner, &dacl, &sd);
  calls.CloseHandle(h);
  if (error != ERROR_SUCCESS || sd == nullptr) return true;
  *unreadable = false;
  const bool changeable = OthersMayChange(sd, owner, dacl, also_trusted);
  LocalFree(sd);
  return changeable;
}

// The folder as a message names it: without its final separator, but for a
// drive's root.
std::wstring ShownFolder(std::wstring folder) {
  if (folder.size() > 1 && (folder.back() == L'\\' || folder.back() == L'/') &&
      folder[folder.size() - 2] != L':')
    folder.pop_back();
  return folder;
}

constexpr wchar_t kWhatToDo[] =
    L". Keep update.exe in a folder that only administrators may change, and name the game "
    L"folder with /DIR=FOLDER";

std::wstring Reason(const UnsafePlace& place) {
  if (place.unreadable) return L"its rights could not be read";
  return place.what == UnsafePlace::kProgram
             ? L"users other than administrators may change it"
             : L"users other than administrators may add or remove files in it";
}

std::wstring Subject(const UnsafePlace& place) {
  return place.what == UnsafePlace::kProgram ? L"update program" : L"update program's folder";
}

}  // namespace

Account AccountOfThisProcess(SecurityCalls& calls) {
  const HANDLE token = calls.OpenOwnToken();
  if (token == nullptr) return Account::kComputer;  // cannot tell: the strict case
  Account account = Account::kComputer;
  const std::vector<BYTE> user = TokenUserSid(calls, token);
  if (!user.empty()) {
    const PSID sid = const_cast<BYTE*>(user.data());
    if (!kSystem.Is(sid) && !kLocalService.Is(sid) && !kNetworkService.Is(sid)) {
      TOKEN_ELEVATION elevation = {};
      DWORD needed = 0;
      if (!calls.GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation,
                                     &needed)) {
        account = Account::kElevated;  // cannot tell: checked as an administrator
      } else {
        account = elevation.TokenIsElevated ? Account::kElevated : Account::kPlayer;
      }
    }
  }
  calls.CloseHandle(token);
  return account;
}

bool OthersMayChange(PSECURITY_DESCRIPTOR sd, PSID owner, PACL dacl, PSID also_trusted) {
  if (sd == nullptr || owner == nullptr || !Trusted(owner, also_trusted)) return true;
  if (dacl == nullptr) return true;  // no DACL: everyone has every right
  ACL_SIZE_INFORMATION size = {};
  if (!GetAclInformation(dacl, &size, sizeof size, AclSizeInformation)) return true;
  // What earlier deny entries take away from everyone.
  ACCESS_MASK denied_to_everyone = 0;
  struct Denied {
    PSID sid;
    ACCESS_MASK mask;
  };
  std::vector<Denied> denied;
  for (DWORD i = 0; i < size.AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(dacl, i, &entry)) return true;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    // Only for what the folder's new entries inherit.
    if (header->AceFlags & INHERIT_ONLY_ACE) continue;
    switch (header->AceType) {
      case ACCESS_DENIED_ACE_TYPE: {
        const auto* ace = static_cast<const ACCESS_DENIED_ACE*>(entry);
        const PSID sid = const_cast<DWORD*>(&ace->SidStart);
        if (kEveryone.Is(sid)) denied_to_everyone |= ace->Mask;
        denied.push_back({sid, ace->Mask});
        break;
      }
      case ACCESS_ALLOWED_ACE_TYPE:
      case ACCESS_ALLOWED_CALLBACK_ACE_TYPE: {
        // Both begin with the header, the mask and the SID.
        const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        const PSID sid = const_cast<DWORD*>(&ace->SidStart);
        if (!IsValidSid(sid)) return true;
        if (Trusted(sid, also_trusted)) break;
        // On the object itself these name nobody; the owner is trusted.
        if (kCreatorOwner.Is(sid) || kCreatorGroup.Is(sid) || kOwnerRights.Is(sid)) break;
        ACCESS_MASK granted = ace->Mask & kChanging & ~denied_to_everyone;
        for (const Denied& d : denied)
          if (EqualSid(d.sid, sid)) granted &= ~d.mask;
        // A denied generic right does not take away the specific ones it
        // stands for, nor the other way round: left as granted.
        if (granted != 0) return true;
        break;
      }
      case ACCESS_DENIED_CALLBACK_ACE_TYPE:
      case ACCESS_DENIED_OBJECT_ACE_TYPE:
      case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE: break;  // may not apply: nothing taken away
      case ACCESS_ALLOWED_COMPOUND_ACE_TYPE:
      case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
      case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
        return true;   // grants that are not read here: taken as granting
      default: break;  // audit, labels and the like grant nothing
    }
  }
  return false;
}

std::optional<UnsafePlace> FindUnsafePlace(SecurityCalls& calls, const std::wstring& executable,
                                           bool trust_self) {
  std::vector<BYTE> self;
  if (trust_self) self = OwnUserSid(calls);
  const PSID also_trusted = self.empty() ? nullptr : static_cast<PSID>(self.data());
  bool unreadable = false;
  if (Changeable(calls, executable, also_trusted, &unreadable))
    return UnsafePlace{UnsafePlace::kProgram, unreadable, executable};
  const std::wstring folder = qs::FolderOf(executable);
  if (folder.empty()) return UnsafePlace{UnsafePlace::kFolder, true, executable};
  if (Changeable(calls, folder, also_trusted, &unreadable))
    return UnsafePlace{UnsafePlace::kFolder, unreadable, ShownFolder(folder)};
  return std::nullopt;
}

std::wstring RefusalText(const UnsafePlace& place) {
  return L"Refused " + Subject(place) + L" (" + Reason(place) +
         L", and this run has the computer's rights): " + place.path + kWhatToDo;
}

std::wstring WarningText(const UnsafePlace& place) {
  return L"A run with the computer's rights (a startup script, a task as SYSTEM) would be "
         L"refused: the " +
         Subject(place) + L" " + place.path + L": " + Reason(place) + kWhatToDo;
}

}  // namespace unattended
