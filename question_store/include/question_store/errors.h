// Failure kinds. Every failing operation throws one of these; only the window
// layer catches them. The message is 8-bit text in the system code page.
#pragma once

#include <exception>
#include <string>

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
  Failure(FailureKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  FailureKind Kind() const noexcept { return kind_; }
  const std::string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  FailureKind kind_;
  std::string message_;
};

// One type a kind, so a caller can catch just the kind it expects.
template <FailureKind K>
class FailureOf : public Failure {
 public:
  explicit FailureOf(std::string message) : Failure(K, std::move(message)) {}
};

using ReadFailed = FailureOf<FailureKind::kReadFailed>;
using CreateFailed = FailureOf<FailureKind::kCreateFailed>;
using ShortWrite = FailureOf<FailureKind::kShortWrite>;
using IndexOutOfRange = FailureOf<FailureKind::kIndexOutOfRange>;
using TextTooLarge = FailureOf<FailureKind::kTextTooLarge>;
using ListFull = FailureOf<FailureKind::kListFull>;
using OutOfMemory = FailureOf<FailureKind::kOutOfMemory>;
using RefusedEntry = FailureOf<FailureKind::kRefusedEntry>;

// Message builders: %s is the path exactly as formed, %d the index.
std::string CannotOpenMessage(const std::string& path);
std::string CannotCreateMessage(const std::string& path);
std::string IndexOutOfBoundsMessage(long long index);

inline constexpr const char kStreamWriteError[] = "Stream write error";
inline constexpr const char kUnableToInsertLine[] = "Unable to insert a line";
inline constexpr const char kTextExceedsCapacity[] = "Text exceeds memo capacity";
inline constexpr const char kOutOfMemory[] = "Out of memory";

}  // namespace qs
