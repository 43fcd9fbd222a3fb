// Failure kinds. Every failing operation throws one of these; only the window
// layer catches them. The message is wide text: it names paths as they are
// (code_page.h).
#pragma once

#include <exception>
#include <string>

#include "question_store/code_page.h"

namespace qs {

enum class FailureKind {
  kReadFailed,       // a file could not be opened for reading
  kCreateFailed,     // a file could not be created or replaced
  kShortWrite,       // a write wrote less than it was given
  kIndexOutOfRange,  // a line list read outside its lines
  kTextTooLarge,     // a text past what a line text holds
  kListFull,         // a line list that cannot take another line
  kOutOfMemory,
  kRefusedEntry,  // an update list entry that could reach outside the program
                  // folder, name a device or harm the store
};

// The kind's name as the code spells it, for test and tool diagnostics.
const char* NameOf(FailureKind kind);

class Failure : public std::exception {
 public:
  Failure(FailureKind kind, std::wstring message)
      : kind_(kind), message_(std::move(message)), what_(ToUtf8(message_)) {}
  FailureKind Kind() const noexcept { return kind_; }
  const std::wstring& Message() const noexcept { return message_; }
  // The message as UTF-8, for diagnostics.
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  FailureKind kind_;
  std::wstring message_;
  std::string what_;
};

// One type a kind, so a caller can catch just the kind it expects.
template <FailureKind K>
class FailureOf : public Failure {
 public:
  explicit FailureOf(std::wstring message) : Failure(K, std::move(message)) {}
};

using ReadFailed = FailureOf<FailureKind::kReadFailed>;
using CreateFailed = FailureOf<FailureKind::kCreateFailed>;
using ShortWrite = FailureOf<FailureKind::kShortWrite>;
using IndexOutOfRange = FailureOf<FailureKind::kIndexOutOfRange>;
using TextTooLarge = FailureOf<FailureKind::kTextTooLarge>;
using ListFull = FailureOf<FailureKind::kListFull>;
using OutOfMemory = FailureOf<FailureKind::kOutOfMemory>;
using RefusedEntry = FailureOf<FailureKind::kRefusedEntry>;

// The message of a list read outside its lines: %d the index.
std::wstring IndexOutOfBoundsMessage(long long index);

inline constexpr const wchar_t kStreamWriteError[] = L"Stream write error";
inline constexpr const wchar_t kUnableToInsertLine[] = L"Unable to insert a line";
inline constexpr const wchar_t kTextExceedsCapacity[] = L"Text exceeds memo capacity";
inline constexpr const wchar_t kOutOfMemory[] = L"Out of memory";

}  // namespace qs
