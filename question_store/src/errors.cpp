/*
 * Gives each failure kind a fixed name and words the message for a bad list index.
 */
#include "question_store/errors.h"

namespace qs {

const char* NameOf(FailureKind kind) {
  switch (kind) {
    case FailureKind::kReadFailed: return "ReadFailed";
    case FailureKind::kCreateFailed: return "CreateFailed";
    case FailureKind::kShortWrite: return "ShortWrite";
    case FailureKind::kIndexOutOfRange: return "IndexOutOfRange";
    case FailureKind::kTextTooLarge: return "TextTooLarge";
    case FailureKind::kListFull: return "ListFull";
    case FailureKind::kOutOfMemory: return "OutOfMemory";
    case FailureKind::kRefusedEntry: return "RefusedEntry";
  }
  // Reached only by a value outside the listed kinds. With no default label, compilers can warn
  // when a new kind lacks its case.
  return "Failure";
}

std::wstring IndexOutOfBoundsMessage(long long index) {
  return L"List index out of bounds (" + std::to_wstring(index) + L")";
}

}  // namespace qs
