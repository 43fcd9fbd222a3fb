#include <string_view>
#include <unordered_set>

#include "question_store/update.h"

namespace qs {

void MergeIndexLiteral(const LineList& list, LineText& index) {
  for (int32_t i = 0;; ++i) {
    const std::string& entry = list.Get(i);
    bool found = false;
    for (int32_t j = 0; j < index.LineCount() && !found; ++j) found = Equal(entry, index.Line(j));
    if (!found) index.Append(entry);
    if (i + 1 >= list.Count()) break;
  }
}

void MergeIndexLinear(const LineList& list, LineText& index) {
  // The set holds exactly the current lines: those read, kept as views into a
  // copy of the text (appends move the text), and each appended entry that
  // raised the line count (an empty entry appended to an unterminated text
  // only ends the last line, adding none).
  const std::string original = index.Text();
  std::unordered_set<std::string_view> lines;
  {
    const int32_t count = index.LineCount();
    lines.reserve(static_cast<size_t>(count) + static_cast<size_t>(list.Count()));
    const char* base = index.Text().data();
    for (int32_t j = 0; j < count; ++j) {
      const std::string_view line = index.Line(j);
      lines.insert(std::string_view(original.data() + (line.data() - base), line.size()));
    }
  }
  for (int32_t i = 0;; ++i) {
    const std::string& entry = list.Get(i);
    if (lines.find(entry) == lines.end()) {
      const int32_t before = index.LineCount();
      index.Append(entry);
      if (index.LineCount() != before) lines.insert(entry);
    }
    if (i + 1 >= list.Count()) break;
  }
}

void MergeIndex(const std::string& folder, const LineList& list, LineText& index, FileSystem& fs) {
  const std::string path = folder + kIndexName;
  if (fs.IsFile(path)) {
    index.LoadFromFile(path, fs);
    MergeIndexLinear(list, index);
    index.SaveToFile(path, fs);
  } else {
    list.SaveToFile(path, fs);
  }
}

}  // namespace qs
