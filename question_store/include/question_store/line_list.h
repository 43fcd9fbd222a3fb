// An ordered list of entries read from a file: the update list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "question_store/file_system.h"

namespace qs {

class LineList {
 public:
  // Replaces the entries by those of the file. ReadFailed "Cannot open file
  // %s" (entries unchanged); ListFull "Unable to insert a line" (the
  // entries read so far stay).
  void LoadFromFile(const std::wstring& path, FileSystem& fs);
  // Writes every entry followed by CR LF. CreateFailed, ShortWrite.
  void SaveToFile(const std::wstring& path, FileSystem& fs, WriteMode mode = WriteMode::kReplace,
                  KeptCopy kept = KeptCopy::kStays) const;

  // Splits bytes into entries: breaks are CR LF, lone CR, lone LF; a NUL ends
  // the list.
  void SetBytes(std::string_view bytes);
  std::string Bytes() const;

  int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
  // IndexOutOfRange "List index out of bounds (%d)" outside 0..Count()-1.
  const std::string& Get(int32_t i) const;

  void Clear() { entries_.clear(); }

 private:
  std::vector<std::string> entries_;
};

}  // namespace qs
