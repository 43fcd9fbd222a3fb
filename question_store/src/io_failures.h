// Turns a file layer outcome into the failure the caller raises.
#pragma once

#include <string>

#include "question_store/errors.h"
#include "question_store/file_system.h"

namespace qs {

[[noreturn]] inline void ThrowReadFailure(const std::wstring& path) {
  throw ReadFailed(CannotOpenMessage(path));
}

[[noreturn]] inline void ThrowWriteFailure(IoResult r, const std::wstring& path) {
  if (r == IoResult::kShortWrite) throw ShortWrite(kStreamWriteError);
  throw CreateFailed(CannotCreateMessage(path));
}

}  // namespace qs
