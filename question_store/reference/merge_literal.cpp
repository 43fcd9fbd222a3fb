// The merge rule read literally: each entry compared with every current line.
// Quadratic; the tests, fuzz targets and benchmarks hold the linear merge to it.
#include "question_store/merge_literal.h"

namespace qs {

void MergeIndexLiteral(const LineList& list, LineText& index) {
  for (int32_t i = 0;; ++i) {
    const std::string& entry = list.Get(i);
    bool found = false;
    for (int32_t j = 0; j < index.LineCount() && !found; ++j)
      found = entry == index.Line(j);  // exact bytes
    if (!found) index.Append(entry);
    if (i + 1 >= list.Count()) break;
  }
}

}  // namespace qs
