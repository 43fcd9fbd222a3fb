#include <algorithm>
#include <cstdint>
#include <functional>
#include <new>
#include <string_view>
#include <vector>

#include "io_failures.h"
#include "question_store/merge.h"
#include "question_store/paths.h"
#include "question_store/progress.h"

namespace qs {
namespace {

// The update list's distinct entries, each with a mark: open addressing with
// linear probing over a flat table of (hash, position) slots. Only the list
// is hashed, so the table stays small and in cache while the index (which
// may have a million lines) is read through once.
class EntryTable {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  // At most `expected` distinct entries are ever added.
  explicit EntryTable(size_t expected) {
    uint64_t capacity = 16;
    while (capacity < uint64_t{expected} + expected / 2) capacity <<= 1;
    if (capacity > SIZE_MAX / sizeof(Slot)) throw std::bad_alloc();
    views_.reserve(expected);
    slots_.assign(static_cast<size_t>(capacity), Slot{0, kNone});
    mask_ = static_cast<size_t>(capacity) - 1;
  }

  // The position of s, added unmarked if it is new.
  uint32_t Add(std::string_view s) {
    const size_t h = Hash(s);
    size_t i = h & mask_;
    for (; slots_[i].pos != kNone; i = (i + 1) & mask_)
      if (slots_[i].tag == Tag(h) && views_[slots_[i].pos] == s) return slots_[i].pos;
    const auto pos = static_cast<uint32_t>(views_.size());
    slots_[i] = Slot{Tag(h), pos};
    views_.push_back(s);
    marked_.push_back(false);
    return pos;
  }

  static size_t Hash(std::string_view s) { return std::hash<std::string_view>()(s); }

  // Starts loading the slot a lookup of hash h begins with.
  void Prefetch(size_t h) const { __builtin_prefetch(&slots_[h & mask_]); }

  // The position of s, whose hash is h, or kNone.
  uint32_t Find(std::string_view s, size_t h) const {
    for (size_t i = h & mask_; slots_[i].pos != kNone; i = (i + 1) & mask_)
      if (slots_[i].tag == Tag(h) && views_[slots_[i].pos] == s) return slots_[i].pos;
    return kNone;
  }

  bool Marked(uint32_t pos) const { return marked_[pos]; }
  void Mark(uint32_t pos) { marked_[pos] = true; }

 private:
  // Bits of the hash the slot index does not use, to skip most compares.
  static uint32_t Tag(size_t h) { return static_cast<uint32_t>(static_cast<uint64_t>(h) >> 32); }
  struct Slot {
    uint32_t tag;
    uint32_t pos;  // index into views_, kNone when free
  };

  std::vector<std::string_view> views_;
  std::vector<bool> marked_;
  std::vector<Slot> slots_;
  size_t mask_ = 0;
};

}  // namespace

void MergeIndexLinear(const LineList& list, LineText& index, RunProgress* progress) {
  // An entry is a current line when the index held it before the merge or
  // when appending it raised the line count (an empty entry appended to an
  // unterminated text only ends the last line, adding none). The entries are
  // marked for the first while the index is read once, before any append,
  // and for the second as they are appended.
  const int32_t n = list.Count();
  EntryTable entries(static_cast<size_t>(n));
  std::vector<uint32_t> position(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) position[static_cast<size_t>(i)] = entries.Add(list.Get(i));
  // Lines go in batches: all slots of a batch are requested before the first
  // is probed, so a table larger than the cache costs one wait per batch
  // rather than one per line.
  const int32_t count = index.LineCount();
  constexpr int32_t kBatch = 16;
  std::string_view line[kBatch];
  size_t hash[kBatch];
  for (int32_t first = 0; first < count; first += kBatch) {
    if (first % (kBatch * 4096) == 0 && progress != nullptr) progress->StillWorking();
    const int32_t size = std::min(kBatch, count - first);
    for (int32_t k = 0; k < size; ++k) {
      line[k] = index.Line(first + k);
      hash[k] = EntryTable::Hash(line[k]);
      entries.Prefetch(hash[k]);
    }
    for (int32_t k = 0; k < size; ++k) {
      const uint32_t pos = entries.Find(line[k], hash[k]);
      if (pos != EntryTable::kNone) entries.Mark(pos);
    }
  }
  // The count is looked at only after an entry is handled: an empty list
  // fails at entry 0 with "List index out of bounds (0)".
  for (int32_t i = 0;; ++i) {
    const std::string& entry = list.Get(i);
    const uint32_t pos = position[static_cast<size_t>(i)];
    if (!entries.Marked(pos)) {
      const int32_t before = index.LineCount();
      index.Append(entry);
      if (index.LineCount() != before) entries.Mark(pos);
    }
    if (i % 4096 == 4095 && progress != nullptr) progress->StillWorking();
    if (i + 1 >= list.Count()) break;
  }
}

void MergeIndex(const std::wstring& folder, const LineList& list, FileSystem& fs,
                RunProgress* progress) {
  const std::wstring path = PathIn(folder, kIndexName);
  // A replace that lost the old index keeps the new one as the only
  // complete copy: it goes back in place before anything is made from the
  // list alone, which would drop every older name.
  bool present = fs.IsFile(path);
  if (!present) {
    const IoResult r = fs.RestoreKept(path);
    if (r != IoResult::kOk) FileFailure(FileOperation::kRestoreKept, path, r).Throw();
    present = fs.IsFile(path);
  }
  if (present) {
    LineText index;
    index.LoadFromFile(path, fs);
    MergeIndexLinear(list, index, progress);
    index.SaveToFile(path, fs, KeptCopy::kRestorable);
  } else {
    // Made from the list alone: it must never take the place of an index
    // that was there after all (a drive that dropped out for a moment).
    list.SaveToFile(path, fs, WriteMode::kCreateNew, KeptCopy::kRestorable);
  }
}

}  // namespace qs
