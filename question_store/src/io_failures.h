// A file operation that failed, as a value: what was done, to which path,
// and the failure kind it is. The run throws it; a check that goes on past
// failures keeps it. Either way its message is made here, once.
#pragma once

#include <string>
#include <utility>

#include "question_store/errors.h"
#include "question_store/file_system.h"

namespace qs {

enum class FileOperation {
  kRead,         // ReadWhole
  kWrite,        // WriteWhole
  kRestoreKept,  // RestoreKept
  kFlush,        // FlushWritten: the folders written, no one path
};

struct FileFailure {
  // The failure of `operation` on `path`, which the file layer reported as
  // `result` (not kOk).
  FileFailure(FileOperation operation, std::wstring path, IoResult result)
      : operation(operation), path(std::move(path)), kind(KindOf(operation, result)) {}

  FileOperation operation;
  std::wstring path;
  FailureKind kind;  // kReadFailed, kCreateFailed or kShortWrite

  std::wstring Message() const {
    switch (kind) {
      case FailureKind::kReadFailed: return L"Cannot open file " + path;
      case FailureKind::kShortWrite: return kStreamWriteError;
      default: return L"Cannot create file " + path;
    }
  }

  [[noreturn]] void Throw() const {
    switch (kind) {
      case FailureKind::kReadFailed: throw ReadFailed(Message());
      case FailureKind::kShortWrite: throw ShortWrite(Message());
      default: throw CreateFailed(Message());
    }
  }

 private:
  // A read that fails could not open its file; a write that could not
  // start or finish could not create it, unless the disk took fewer bytes;
  // a kept copy that cannot go back leaves its target uncreated.
  static FailureKind KindOf(FileOperation operation, IoResult result) {
    switch (operation) {
      case FileOperation::kRead: return FailureKind::kReadFailed;
      case FileOperation::kFlush: return FailureKind::kShortWrite;
      case FileOperation::kWrite:
        return result == IoResult::kShortWrite ? FailureKind::kShortWrite
                                               : FailureKind::kCreateFailed;
      case FileOperation::kRestoreKept: break;
    }
    return FailureKind::kCreateFailed;
  }
};

}  // namespace qs
