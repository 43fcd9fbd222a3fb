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
  return "Failure";
}

std::string CannotOpenMessage(const std::string& path) { return "Cannot open file " + path; }

std::string CannotCreateMessage(const std::string& path) { return "Cannot create file " + path; }

std::string IndexOutOfBoundsMessage(long long index) {
  return "List index out of bounds (" + std::to_string(index) + ")";
}

}  // namespace qs
