#include <cstdint>
#include <functional>
#include <new>
#include <string_view>
#include <vector>

#include "question_store/update.h"

namespace qs {
namespace {

// A set of views for the linear merge: open addressing with linear probing
// over a flat table of (hash, position) slots, the views themselves kept in
// one vector. No allocation per line, and lookups touch one or two cache
// lines, which matters with a million lines.
class ViewSet {
 public:
  // At most `expected` views are ever inserted.
  explicit ViewSet(size_t expected) {
    uint64_t capacity = 16;
    while (capacity < uint64_t{expected} + expected / 2) capacity <<= 1;
    if (capacity > SIZE_MAX / sizeof(Slot)) throw std::bad_alloc();
    views_.reserve(expected);
    slots_.assign(static_cast<size_t>(capacity), Slot{0, kEmpty});
    mask_ = static_cast<size_t>(capacity) - 1;
  }

  bool Contains(std::string_view s) const {
    const size_t h = std::hash<std::string_view>()(s);
    for (size_t i = h & mask_;; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (slot.pos == kEmpty) return false;
      if (slot.hash == Tag(h) && views_[slot.pos] == s) return true;
    }
  }

  // Adds s unless it is already there; false when it was.
  bool Insert(std::string_view s) {
    const size_t h = std::hash<std::string_view>()(s);
    size_t i = h & mask_;
    for (; slots_[i].pos != kEmpty; i = (i + 1) & mask_)
      if (slots_[i].hash == Tag(h) && views_[slots_[i].pos] == s) return false;
    slots_[i] = Slot{Tag(h), static_cast<uint32_t>(views_.size())};
    views_.push_back(s);
    return true;
  }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  // Bits of the hash the slot index does not use, to skip most compares.
  static uint32_t Tag(size_t h) { return static_cast<uint32_t>(static_cast<uint64_t>(h) >> 32); }
  struct Slot {
    uint32_t hash;  // high half of the view's hash
    uint32_t pos;   // index into views_, kEmpty when free
  };

  std::vector<std::string_view> views_;
  std::vector<Slot> slots_;
  size_t mask_ = 0;
};

}  // namespace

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
  const int32_t count = index.LineCount();
  ViewSet lines(static_cast<size_t>(count) + static_cast<size_t>(list.Count()));
  {
    const char* base = index.Text().data();
    for (int32_t j = 0; j < count; ++j) {
      const std::string_view line = index.Line(j);
      const std::string_view kept(original.data() + (line.data() - base), line.size());
      lines.Insert(kept);
    }
  }
  for (int32_t i = 0;; ++i) {
    const std::string& entry = list.Get(i);
    if (!lines.Contains(entry)) {
      const int32_t before = index.LineCount();
      index.Append(entry);
      if (index.LineCount() != before) lines.Insert(entry);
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
