#include "caught_failure.h"

#include <new>
#include <stdexcept>

#include "forms/failure_text.h"
#include "forms/window_class.h"
#include "log_file.h"
#include "question_store/code_page.h"
#include "question_store/errors.h"

namespace {

// The class names the last-resort box shows.
struct KindName {
  qs::FailureKind kind;
  const char* name;
};
constexpr KindName kKindNames[] = {
    {qs::FailureKind::kReadFailed, "EFOpenError"},
    {qs::FailureKind::kCreateFailed, "EFCreateError"},
    {qs::FailureKind::kShortWrite, "EWriteError"},
    {qs::FailureKind::kIndexOutOfRange, "EStringListError"},
    {qs::FailureKind::kTextTooLarge, "EInvalidOperation"},
    {qs::FailureKind::kListFull, "EOutOfResources"},
    {qs::FailureKind::kOutOfMemory, "EOutOfMemory"},
    {qs::FailureKind::kRefusedEntry, "EUnsafeEntry"},
};
// Windows refused a window: shown like a full list.
constexpr const char kWindowRefusedName[] = "EOutOfResources";
// A /LOG file that may not be written (the unattended run only).
constexpr const char kLogRefusedName[] = "ELogRefused";
// Anything that is none of the above.
constexpr const char kUnexpectedName[] = "Exception";

const char* ShownName(qs::FailureKind kind) {
  for (const KindName& k : kKindNames) {
    if (k.kind == kind) return k.name;
  }
  return kUnexpectedName;
}

CaughtFailure Make(const char* kind, std::wstring message, const std::wstring& box_message,
                   bool own) {
  std::wstring box_text = forms::WithFullStop(box_message);
  return {kind, std::move(message), std::move(box_text), own};
}

// The text of a failure that is not the program's own: ASCII or the system's
// code page.
std::wstring TextOf(const char* what) { return qs::FromCodePage(what); }

}  // namespace

CaughtFailure Caught() {
  try {
    throw;
  } catch (const qs::Failure& e) {
    return Make(ShownName(e.Kind()), e.Message(), e.Message(), true);
  } catch (const unattended::LogRefused& e) {
    return Make(kLogRefusedName, e.Message(), e.Message(), true);
  } catch (const std::bad_alloc&) {
    return Make(ShownName(qs::FailureKind::kOutOfMemory), qs::kOutOfMemory, qs::kOutOfMemory, true);
  } catch (const forms::WindowRefused& e) {
    return Make(kWindowRefusedName, TextOf(e.what()), TextOf(e.what()), false);
  } catch (const std::exception& e) {
    return Make(kUnexpectedName, TextOf(e.what()), TextOf(e.what()), false);
  } catch (...) {
    return Make(kUnexpectedName, L"", L"Unknown failure", false);
  }
}
