// Who runs the program, and whether players could change the program that a
// run with the computer's rights starts: security descriptors as SDDL, each
// given through the check's call table.
#include <windows.h>

#include <sddl.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "computer_rights.h"

namespace {

using unattended::Account;
using unattended::UnsafePlace;

constexpr wchar_t kTrustedInstaller[] =
    L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
// This account and the next share every part of their SIDs but the last number: 1001 here, 500
// below. 500 is the well-known number of the built-in Administrator, yet an entry that names the
// account itself is not an entry for the Administrators group (BA).
constexpr wchar_t kPlayer[] = L"S-1-5-21-1004336348-1177238915-682003330-1001";
constexpr wchar_t kKeeper[] = L"S-1-5-21-1004336348-1177238915-682003330-500";

// A descriptor made from its SDDL, freed when it goes.
struct Descriptor {
  // A string that cannot be read leaves all three pointers null, so the tests assert `sd` before
  // they use the others. `owner` and `dacl` point into the block that `sd` holds, so they are not
  // freed on their own and end with it.
  explicit Descriptor(const std::wstring& sddl) {
    ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd,
                                                         nullptr);
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    if (sd != nullptr) {
      GetSecurityDescriptorOwner(sd, &owner, &defaulted);
      // With no "D:" part in the string, `dacl` keeps its null; a "D:" without entries gives a
      // DACL that exists but is empty. The two mean opposite things: a null DACL lets everyone in,
      // an empty one nobody.
      GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
    }
  }
  ~Descriptor() { LocalFree(sd); }
  // A copy would free the same block a second time.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  PSECURITY_DESCRIPTOR sd = nullptr;
  PSID owner = nullptr;
  PACL dacl = nullptr;
};

// The SID of its string form, freed when it goes.
struct Sid {
  // `sid` stays null when the text is not a valid SID.
  explicit Sid(const wchar_t* text) { ConvertStringSidToSidW(text, &sid); }
  ~Sid() { LocalFree(sid); }
  Sid(const Sid&) = delete;
  Sid& operator=(const Sid&) = delete;
  PSID sid = nullptr;
};

struct Case {
  // Becomes the last part of the test's name, so it has to be unique and made of letters and
  // digits.
  const char* name;
  const wchar_t* sddl;
  // The answer expected when no further trusted account is passed.
  bool changeable;
};

// The masks build on 0x1200a9, read and execute: 0x2 more (0x1200ab) adds files, 0x4 more
// (0x1200ad) adds folders, 0x40 more (0x1200e9) deletes entries. The deny mask 0xd0046 is 0x80000
// + 0x40000 + 0x10000 + 0x40 + 0x4 + 0x2: taking ownership, changing permissions, deleting, and
// the three folder rights above. Full access less that mask still writes attributes, and those
// rows expect false, so attributes alone do not count. Entries are read in order: the same deny
// after the allow takes nothing away.
const Case kCases[] = {
    // As Windows gives a folder under Program Files: only Administrators,
    // SYSTEM and TrustedInstaller change it; creators' and users' entries
    // are for new entries only, or read.
    {"ProgramFilesFolder",
     L"O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"
     L"D:PAI(A;;FA;;;S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464)"
     L"(A;;0x1301bf;;;SY)(A;OICIIO;GA;;;SY)(A;;0x1301bf;;;BA)(A;OICIIO;GA;;;BA)"
     L"(A;;0x1200a9;;;BU)(A;OICIIO;GXGR;;;BU)(A;OICIIO;GA;;;CO)(A;;0x1200a9;;;S-1-15-2-1)",
     false},
    {"OwnedBySystemReadByEveryone", L"O:SYD:(A;;FA;;;SY)(A;;FA;;;BA)(A;;FRFX;;;WD)", false},
    {"EmptyDaclLetsNobodyIn", L"O:BAD:", false},
    // A folder made under C:\ inherits "modify" for Authenticated Users.
    {"FolderAuthenticatedUsersMayModify",
     L"O:BAD:AI(A;OICIID;FA;;;BA)(A;OICIID;FA;;;SY)(A;OICIID;0x1301bf;;;AU)(A;OICIID;0x1200a9;;;"
     L"BU)",
     true},
    {"FolderUsersMayAddFiles", L"O:BAD:(A;;FA;;;BA)(A;;0x1200ab;;;BU)", true},
    // update.exe.local, a folder beside the program, redirects its DLLs.
    {"FolderUsersMayAddFolders", L"O:BAD:(A;;FA;;;BA)(A;;0x1200ad;;;BU)", true},
    {"FolderUsersMayDeleteEntries", L"O:BAD:(A;;FA;;;BA)(A;;0x1200e9;;;BU)", true},
    {"ProgramEveryoneMayWrite", L"O:BAD:(A;;FA;;;BA)(A;;FRFW;;;WD)", true},
    {"ProgramEveryoneHasGenericWrite", L"O:BAD:(A;;FA;;;BA)(A;;GW;;;WD)", true},
    {"ProgramUsersMayDelete", L"O:BAD:(A;;FA;;;BA)(A;;SD;;;BU)", true},
    {"ProgramUsersMayChangeItsPermissions", L"O:BAD:(A;;FA;;;BA)(A;;WD;;;BU)", true},
    {"ProgramUsersMayTakeIt", L"O:BAD:(A;;FA;;;BA)(A;;WO;;;BU)", true},
    {"OwnedByAPlayer", L"O:S-1-5-21-1004336348-1177238915-682003330-1001D:(A;;FA;;;BA)", true},
    // Deny entries: they take away only what they deny to whom they name.
    {"DenyUsersEveryChangeBeforeTheirFullAccess",
     L"O:BAD:(D;;0xd0046;;;BU)(A;;FA;;;BU)(A;;FA;;;BA)", false},
    {"DenyEveryoneEveryChangeBeforeUsersFullAccess", L"O:BAD:(D;;0xd0046;;;WD)(A;;FA;;;BU)", false},
    {"DenyUsersWritingStillLetsThemDelete", L"O:BAD:(D;;FW;;;BU)(A;;FA;;;BU)", true},
    {"DenyAfterTheAllowComesTooLate", L"O:BAD:(A;;FA;;;BU)(D;;0xd0046;;;BU)", true},
    {"DenyToUsersDoesNotCoverAuthenticatedUsers", L"O:BAD:(D;;0xd0046;;;BU)(A;;FA;;;AU)", true},
};

class ProgramPlaceRights : public testing::TestWithParam<Case> {};

TEST_P(ProgramPlaceRights, OthersMayChangeIt) {
  const Descriptor d(GetParam().sddl);
  // Stops here on a bad string: the check would otherwise get a null DACL, which has a meaning of
  // its own, and the row could pass for the wrong reason.
  ASSERT_NE(d.sd, nullptr) << "SDDL not read";
  EXPECT_EQ(unattended::OthersMayChange(d.sd, d.owner, d.dacl, /*also_trusted=*/nullptr),
            GetParam().changeable);
}

INSTANTIATE_TEST_SUITE_P(Descriptors, ProgramPlaceRights, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& p) {
                           // Without this the rows would be numbered, and a failure would not say
                           // which descriptor it was.
                           return std::string(p.param.name);
                         });

TEST(ProgramPlaceRights, NoDaclGivesEveryoneEveryRight) {
  // A null DACL, as GetSecurityInfo gives it (Wine's SDDL reader makes an
  // empty one of "D:NO_ACCESS_CONTROL").
  const Descriptor d(L"O:BA");
  ASSERT_NE(d.sd, nullptr);
  // The owner is Administrators, which the table's rows show to be trusted, so only the null DACL
  // can make this true.
  EXPECT_TRUE(unattended::OthersMayChange(d.sd, d.owner, /*dacl=*/nullptr, nullptr));
}

TEST(ProgramPlaceRights, TheAccountThatRunsCountsOnlyWhenTrusted) {
  // One account both owns the place and holds the only entry that may write; Everyone may just
  // read. The answer therefore turns on the last argument alone: null and another player's SID
  // leave the account an outsider, its own SID makes it trusted.
  const Descriptor d(
      L"O:S-1-5-21-1004336348-1177238915-682003330-500D:(A;;FA;;;"
      L"S-1-5-21-1004336348-1177238915-682003330-500)(A;;0x1200a9;;;WD)");
  ASSERT_NE(d.sd, nullptr);
  const Sid keeper(kKeeper);
  const Sid player(kPlayer);
  EXPECT_TRUE(unattended::OthersMayChange(d.sd, d.owner, d.dacl, nullptr));
  EXPECT_TRUE(unattended::OthersMayChange(d.sd, d.owner, d.dacl, player.sid));
  EXPECT_FALSE(unattended::OthersMayChange(d.sd, d.owner, d.dacl, keeper.sid));
}

// A token and the descriptors of a few paths, as the check's calls give
// them.
class FakeSecurity : public unattended::SecurityCalls {
 public:
  std::wstring user = kPlayer;  // empty: the token's user cannot be read
  bool token_opens = true;
  bool elevation_known = true;
  bool elevated = false;
  std::map<std::wstring, std::wstring> sddl;  // by path; a path not here cannot be opened
  std::map<std::wstring, bool> unreadable;    // opens, but its descriptor is not given
  // Opens less closes, for the token and the paths together. Zero after a call means that each
  // handle was closed once; a second close would take it below zero.
  int open_handles = 0;

  // Failure is null here, while a path that cannot be opened gives INVALID_HANDLE_VALUE, as
  // CreateFile does.
  HANDLE OpenOwnToken() override {
    if (!token_opens) return nullptr;
    ++open_handles;
    return kToken;
  }
  // Answers two kinds of question, elevation and user, and fails for others. The user follows the
  // two-call habit of Windows: a buffer that is too small gets the size needed, the next call gets
  // the data.
  BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind, void* info, DWORD size,
                           DWORD* needed) override {
    EXPECT_EQ(token, kToken);
    if (kind == TokenElevation) {
      if (!elevation_known || size < sizeof(TOKEN_ELEVATION)) return FALSE;
      static_cast<TOKEN_ELEVATION*>(info)->TokenIsElevated = elevated;
      return TRUE;
    }
    if (kind != TokenUser || user.empty()) return FALSE;
    const Sid sid(user.c_str());
    // The size covers the structure and the SID behind it. For S-1-5-18 in a 64-bit build that is
    // 16 + 12 = 28 bytes.
    const DWORD length = GetLengthSid(sid.sid);
    *needed = sizeof(TOKEN_USER) + length;
    if (size < *needed) {
      // This error is how a caller tells "ask again with more room" from a token whose user cannot
      // be read.
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    auto* token_user = static_cast<TOKEN_USER*>(info);
    // The SID lies in the caller's own buffer, right behind the structure, so it needs no freeing
    // and lasts as long as that buffer.
    token_user->User.Sid = reinterpret_cast<BYTE*>(info) + sizeof(TOKEN_USER);
    token_user->User.Attributes = 0;
    CopySid(length, token_user->User.Sid, sid.sid);
    return TRUE;
  }
  HANDLE OpenToReadRights(const wchar_t* path) override {
    // Paths are compared character by character, so a folder is found only with its closing
    // backslash, as in `kFolder`.
    const auto found = sddl.find(path);
    if (found == sddl.end()) return INVALID_HANDLE_VALUE;
    opened.push_back(found->first);
    ++open_handles;
    // The handle is the path's place in `opened`, counted from 1 so that it is never null: the
    // first path opened gets 1, the second 2. Entries are not removed on close, which keeps
    // earlier handles pointing at their own paths.
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(opened.size()));
  }
  DWORD GetSecurityInfo(HANDLE h, PSID* owner, PACL* dacl, PSECURITY_DESCRIPTOR* sd) override {
    // Undoes the count from 1; `at` throws for a handle that no open gave out.
    const std::wstring& path = opened.at(reinterpret_cast<intptr_t>(h) - 1);
    if (unreadable[path]) return ERROR_ACCESS_DENIED;
    // As with the real GetSecurityInfo, the descriptor is a block for LocalFree, and `owner` and
    // `dacl` point into it, so they must not be used after it is freed.
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl[path].c_str(), SDDL_REVISION_1,
                                                              sd, nullptr))
      return ERROR_INVALID_PARAMETER;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    GetSecurityDescriptorOwner(*sd, owner, &defaulted);
    GetSecurityDescriptorDacl(*sd, &present, dacl, &defaulted);
    return ERROR_SUCCESS;
  }
  BOOL CloseHandle(HANDLE) override {
    --open_handles;
    return TRUE;
  }

  // Grows over the whole life of the object, so a test that compares it in full has to do so
  // before its next call.
  std::vector<std::wstring> opened;

 private:
  // Only compared with itself; what matters is that it is not null, which would mean that the
  // token did not open.
  HANDLE const kToken = reinterpret_cast<HANDLE>(static_cast<intptr_t>(0x70));
};

struct AccountCase {
  const char* name;
  const wchar_t* user;
  bool elevated;
  Account expected;
};

// The three service rows are not elevated and still expect kComputer, so the user decides before
// elevation is looked at. Elevation only parts the other two.
const AccountCase kAccounts[] = {
    {"LocalSystem", L"S-1-5-18", false, Account::kComputer},
    {"LocalService", L"S-1-5-19", false, Account::kComputer},
    {"NetworkService", L"S-1-5-20", false, Account::kComputer},
    {"ElevatedAdministrator", kKeeper, true, Account::kElevated},
    {"Player", kPlayer, false, Account::kPlayer},
};

class AccountKinds : public testing::TestWithParam<AccountCase> {};

TEST_P(AccountKinds, AreToldByTheTokensUser) {
  FakeSecurity calls;
  calls.user = GetParam().user;
  calls.elevated = GetParam().elevated;
  EXPECT_EQ(unattended::AccountOfThisProcess(calls), GetParam().expected);
  EXPECT_EQ(calls.open_handles, 0);
}

INSTANTIATE_TEST_SUITE_P(Tokens, AccountKinds, testing::ValuesIn(kAccounts),
                         [](const testing::TestParamInfo<AccountCase>& p) {
                           return std::string(p.param.name);
                         });

TEST(AccountKinds, ATokenThatCannotBeReadIsTheComputers) {
  FakeSecurity no_token;
  no_token.token_opens = false;
  EXPECT_EQ(unattended::AccountOfThisProcess(no_token), Account::kComputer);
  FakeSecurity no_user;
  no_user.user.clear();
  EXPECT_EQ(unattended::AccountOfThisProcess(no_user), Account::kComputer);
  // The token did open in this case, so it must be closed even though reading its user failed.
  EXPECT_EQ(no_user.open_handles, 0);
  // A user who is no service, whose elevation cannot be told: checked as an
  // administrator's /CHECK is, never refused.
  FakeSecurity no_elevation;
  // The user is still the default `kPlayer`, who counts as kPlayer when elevation is known to be
  // off; only the failed question makes the difference.
  no_elevation.elevation_known = false;
  EXPECT_EQ(unattended::AccountOfThisProcess(no_elevation), Account::kElevated);
}

constexpr wchar_t kProgram[] = L"C:\\Pelit\\Visakone\\update.exe";
constexpr wchar_t kFolder[] = L"C:\\Pelit\\Visakone\\";
// This and the next differ only in what Users get: 0x1200a9 reads, 0x1301bf modifies.
constexpr wchar_t kAdminsOnly[] = L"O:BAD:(A;;FA;;;BA)(A;;FA;;;SY)(A;;0x1200a9;;;BU)";
constexpr wchar_t kPlayersModify[] = L"O:BAD:(A;;FA;;;BA)(A;;FA;;;SY)(A;;0x1301bf;;;BU)";

TEST(ProgramPlace, TheProgramThenItsFolderEachThroughAHandleOfItsOwn) {
  FakeSecurity calls;
  calls.sddl = {{kProgram, kAdminsOnly}, {kFolder, kAdminsOnly}};
  EXPECT_FALSE(unattended::FindUnsafePlace(calls, kProgram, false));
  // The order matters as well as the set: the program is looked at first, then the folder with its
  // closing backslash.
  EXPECT_EQ(calls.opened, (std::vector<std::wstring>{kProgram, kFolder}));
  EXPECT_EQ(calls.open_handles, 0);

  calls.sddl[kFolder] = kPlayersModify;
  const auto folder = unattended::FindUnsafePlace(calls, kProgram, false);
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->what, UnsafePlace::kFolder);
  EXPECT_FALSE(folder->unreadable);
  // The path reported has lost the closing backslash under which the folder was opened.
  EXPECT_EQ(folder->path, L"C:\\Pelit\\Visakone");

  // Now both places are unsafe, and the program, looked at first, is the one reported.
  calls.sddl[kProgram] = L"O:BAD:(A;;FA;;;BA)(A;;FRFW;;;WD)";
  const auto program = unattended::FindUnsafePlace(calls, kProgram, false);
  ASSERT_TRUE(program);
  EXPECT_EQ(program->what, UnsafePlace::kProgram);
  EXPECT_EQ(program->path, kProgram);
  EXPECT_EQ(calls.open_handles, 0);
}

TEST(ProgramPlace, RightsThatCannotBeReadAreRefused) {
  FakeSecurity not_opened;
  not_opened.sddl = {{kProgram, kAdminsOnly}};  // the folder cannot be opened
  const auto folder = unattended::FindUnsafePlace(not_opened, kProgram, false);
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->what, UnsafePlace::kFolder);
  EXPECT_TRUE(folder->unreadable);

  FakeSecurity not_read;
  not_read.sddl = {{kProgram, kAdminsOnly}, {kFolder, kAdminsOnly}};
  // The handle opens and only the descriptor is refused, so this also takes the path on which a
  // handle must be closed after a failure.
  not_read.unreadable[kProgram] = true;
  const auto program = unattended::FindUnsafePlace(not_read, kProgram, false);
  ASSERT_TRUE(program);
  EXPECT_EQ(program->what, UnsafePlace::kProgram);
  EXPECT_TRUE(program->unreadable);
  EXPECT_EQ(not_read.open_handles, 0);
  EXPECT_NE(unattended::RefusalText(*program).find(L"its rights could not be read"),
            std::wstring::npos);
}

TEST(ProgramPlace, AnAdministratorsOwnFilesAreTrustedOnlyForHisCheck) {
  // Owner and sole entry are the same account, so nothing but `trust_self` can change the answer.
  // The user of the token has to be that account too.
  const std::wstring own = std::wstring(L"O:") + kKeeper + L"D:(A;;FA;;;" + kKeeper + L")";
  FakeSecurity calls;
  calls.user = kKeeper;
  calls.elevated = true;
  calls.sddl = {{kProgram, own}, {kFolder, own}};
  EXPECT_FALSE(unattended::FindUnsafePlace(calls, kProgram, /*trust_self=*/true));
  EXPECT_TRUE(unattended::FindUnsafePlace(calls, kProgram, /*trust_self=*/false));
}

TEST(ProgramPlace, TheRefusalNamesThePlaceAndWhatToDo) {
  const UnsafePlace folder{UnsafePlace::kFolder, false, L"C:\\Pelit\\Visakone"};
  EXPECT_EQ(unattended::RefusalText(folder),
            L"Refused update program's folder (users other than administrators may add or remove "
            L"files in it, and this run has the computer's rights): C:\\Pelit\\Visakone. Keep "
            L"update.exe in a folder that only administrators may change, and name the game "
            L"folder with /DIR=FOLDER");
  const std::wstring warning = unattended::WarningText(folder);
  EXPECT_NE(warning.find(L"would be refused"), std::wstring::npos);
  EXPECT_NE(warning.find(L"C:\\Pelit\\Visakone"), std::wstring::npos);
}

}  // namespace
