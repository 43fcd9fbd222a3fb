/*
 * Turns the exception being handled into a CaughtFailure: CurrentFailure rethrows it, matches its
 * type, and has Make pair the message as carried with the box text under the full-stop rule. Kind
 * names are string constants, so the pointer in the result stays valid after the exception is
 * gone.
 */
#include "caught_failure.h"

#include <new>
#include <stdexcept>

#include "question_store/code_page.h"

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
// Anything that is none of the above.
constexpr const char kUnexpectedName[] = "Exception";

CaughtFailure Make(const char* kind, std::wstring message, const std::wstring& box_message,
                   bool expected) {
  std::wstring box_text = WithFullStop(box_message);
  return {kind, std::move(message), std::move(box_text), expected};
}

// The text of a failure that is not the program's own: ASCII or the system's
// code page.
std::wstring TextOf(const char* what) { return qs::FromCodePage(what); }

}  // namespace

const char* ShownKindName(qs::FailureKind kind) {
  for (const KindName& k : kKindNames) {
    if (k.kind == kind) return k.name;
  }
  // Reached for a kind that has no row in the table.
  return kUnexpectedName;
}

std::wstring WithFullStop(const std::wstring& message) {
  // The empty test must come first, as back() needs a character. "Disk full" gets a stop; "out of
  // bounds (0)" does not, since ")" is 0x29, below "." at 0x2E.
  if (!message.empty() && static_cast<unsigned long>(message.back()) > L'.') return message + L".";
  return message;
}

CaughtFailure CurrentFailure() {
  try {
    // With no exception being handled, this ends the program through std::terminate.
    throw;
  } catch (const qs::Failure& e) {
    return Make(ShownKindName(e.Kind()), e.Message(), e.Message(), true);
  } catch (const std::bad_alloc&) {
    // Must stand before std::exception, its base class, or lack of memory would be reported as
    // unexpected.
    return Make(ShownKindName(qs::FailureKind::kOutOfMemory), qs::kOutOfMemory, qs::kOutOfMemory,
                true);
  } catch (const std::exception& e) {
    return Make(kUnexpectedName, TextOf(e.what()), TextOf(e.what()), false);
  } catch (...) {
    // Nothing can be read from such an object: the message stays empty and the box shows "Unknown
    // failure."
    return Make(kUnexpectedName, L"", L"Unknown failure", false);
  }
}
