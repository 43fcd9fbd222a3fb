// The linear index merge against the literal one: the same text, byte for
// byte, from any index and any update list.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "question_store/errors.h"
#include "question_store/line_list.h"
#include "question_store/line_text.h"
#include "question_store/merge_literal.h"
#include "question_store/update.h"

#define CHECK(cond)            \
  do {                         \
    if (!(cond)) std::abort(); \
  } while (0)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The literal merge is quadratic: keep inputs small.
  if (size == 0 || size > 4096) return 0;
  // First byte: where the index ends and the list begins; bit 7 builds the
  // line index of the linear copy beforehand.
  const std::string_view all(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t cut = all.size() * (data[0] & 0x7F) / 127;
  qs::LineList list;
  list.SetBytes(all.substr(cut));

  qs::LineText literal, linear;
  literal.SetBytes(all.substr(0, cut));
  linear.SetBytes(all.substr(0, cut));
  if (data[0] & 0x80) (void)linear.LineCount();

  if (list.Count() == 0) {
    // An empty list is an out-of-bounds read for both.
    bool literal_threw = false, linear_threw = false;
    try {
      qs::MergeIndexLiteral(list, literal);
    } catch (const qs::IndexOutOfRange&) {
      literal_threw = true;
    }
    try {
      qs::MergeIndexLinear(list, linear);
    } catch (const qs::IndexOutOfRange&) {
      linear_threw = true;
    }
    CHECK(literal_threw && linear_threw);
  } else {
    qs::MergeIndexLiteral(list, literal);
    qs::MergeIndexLinear(list, linear);
  }
  CHECK(literal.Text() == linear.Text());
  CHECK(literal.LineCount() == linear.LineCount());
  for (int32_t i = 0; i < linear.LineCount(); ++i) CHECK(literal.Line(i) == linear.Line(i));

  // Merging the same list again changes nothing (every entry is now a line),
  // unless an empty entry still ends an unterminated last line.
  if (list.Count() > 0) {
    const std::string once = linear.Text();
    qs::MergeIndexLinear(list, linear);
    qs::MergeIndexLiteral(list, literal);
    CHECK(literal.Text() == linear.Text());
    const std::string& twice = linear.Text();
    CHECK(twice == once ||
          (twice.size() == once.size() + 2 && twice.compare(0, once.size(), once) == 0));
  }
  return 0;
}
