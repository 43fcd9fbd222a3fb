/*
 * Builds an outcome's text and, as a separate step, writes it to a redirected standard error, so
 * that Run can skip the write when there is no text.
 */
#include "standard_error.h"

#include <windows.h>

#include "question_store/code_page.h"

namespace unattended {

std::wstring StandardErrorText(const Outcome& outcome) {
  std::wstring text;
  if (!outcome.message.empty()) text += outcome.message + L"\r\n";
  for (const std::wstring& f : outcome.further_failures) text += L"further failure: " + f + L"\r\n";
  for (const std::wstring& w : outcome.warnings) text += L"warning: " + w + L"\r\n";
  return text;
}

void TellStandardError(const std::wstring& text) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  // Null means the process has no standard error at all.
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
  const DWORD type = GetFileType(err);
  if (type != FILE_TYPE_DISK && type != FILE_TYPE_PIPE) return;
  // All of it in one call.
  const std::string bytes = qs::ToCodePageMarked(text);
  DWORD written = 0;
  // The result is not looked at: a failed write leaves the run's status as it was.
  WriteFile(err, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
            /*lpOverlapped=*/nullptr);
}

}  // namespace unattended
