// Failure kinds. Every failing operation throws one of these; only the window
// layer catches them. The message is 8-bit text in the system code page.
#pragma once

#include <exception>
#include <string>

namespace qs {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const std::string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }
  // The kind's name, as the last-resort box shows it.
  virtual const char* ClassName() const noexcept { return "Exception"; }

 private:
  std::string message_;
};

#define QS_FAILURE_KIND(Name, Base)                                   \
  class Name : public Base {                                          \
   public:                                                            \
    using Base::Base;                                                 \
    const char* ClassName() const noexcept override { return #Name; } \
  }

QS_FAILURE_KIND(EStreamError, Exception);
QS_FAILURE_KIND(EFOpenError, EStreamError);
QS_FAILURE_KIND(EFCreateError, EStreamError);
QS_FAILURE_KIND(EWriteError, EStreamError);
QS_FAILURE_KIND(EStringListError, Exception);
QS_FAILURE_KIND(EInvalidOperation, Exception);
QS_FAILURE_KIND(EOutOfResources, Exception);
QS_FAILURE_KIND(EOutOfMemory, Exception);
QS_FAILURE_KIND(EAbort, Exception);
// An update list entry that could reach outside the program folder or name a
// device.
QS_FAILURE_KIND(EUnsafeEntry, Exception);

#undef QS_FAILURE_KIND

// Message builders: %s is the path exactly as formed, %d the index.
std::string CannotOpenMessage(const std::string& path);
std::string CannotCreateMessage(const std::string& path);
std::string IndexOutOfBoundsMessage(long long index);

inline constexpr const char kStreamWriteError[] = "Stream write error";
inline constexpr const char kUnableToInsertLine[] = "Unable to insert a line";
inline constexpr const char kTextExceedsCapacity[] = "Text exceeds memo capacity";
inline constexpr const char kOutOfMemory[] = "Out of memory";

}  // namespace qs
