#include "question_store/errors.h"

namespace qs {

std::string CannotOpenMessage(const std::string& path) { return "Cannot open file " + path; }

std::string CannotCreateMessage(const std::string& path) { return "Cannot create file " + path; }

std::string IndexOutOfBoundsMessage(long long index) {
  return "List index out of bounds (" + std::to_string(index) + ")";
}

}  // namespace qs
