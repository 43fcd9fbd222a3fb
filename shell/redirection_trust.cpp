#include "redirection_trust.h"

#include <windows.h>

bool TrustOnlyAdministratorsRedirections() {
  // The policy's number and flags, for headers that lack them.
  constexpr int kRedirectionTrustPolicy = 16;  // ProcessRedirectionTrustPolicy
  constexpr DWORD kEnforce = 0x1;              // EnforceRedirectionTrust
  using SetPolicyCall = BOOL(WINAPI*)(int policy, void* buffer, SIZE_T length);
  // Looked up: Windows 7 has no such call.
  const auto set_policy = reinterpret_cast<SetPolicyCall>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetProcessMitigationPolicy")));
  if (set_policy == nullptr) return false;
  DWORD flags = kEnforce;
  // Windows before 11 22H2 does not know the policy and says so.
  return set_policy(kRedirectionTrustPolicy, &flags, sizeof flags) != 0;
}
