// One text whose only line breaks are CR LF: the index text and the transfer
// buffer. Never holds a lone CR, a lone LF or a NUL.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "question_store/file_system.h"

namespace qs {

class LineText {
 public:
  // Replaces the text by the file's bytes up to the first NUL, with every
  // lone CR or LF turned into CR LF; true when the text is the file's bytes
  // as they are. ReadFailed "Cannot open file %s" (text unchanged);
  // TextTooLarge "Text exceeds memo capacity".
  bool LoadFromFile(const std::string& path, FileSystem& fs);
  // Writes the text exactly as held. CreateFailed, ShortWrite.
  void SaveToFile(const std::string& path, FileSystem& fs, KeptCopy kept = KeptCopy::kStays) const;

  // Same conversion as LoadFromFile, from memory; a lead byte and the byte
  // after it are one character, never a break.
  void SetBytes(std::string_view bytes, bool (*is_lead_byte)(unsigned char) = IsLeadByte);
  const std::string& Text() const { return text_; }

  // CR LF pairs, plus one when the text is neither empty nor ends in CR LF.
  int32_t LineCount() const;
  // Line i without its break; empty for i >= LineCount() (or i < 0).
  std::string_view Line(int32_t i) const;
  // Appends s (no CR, LF or NUL): "s CR LF" after an empty or terminated
  // text, else "CR LF s".
  void Append(std::string_view s);

  void Clear();

 private:
  bool EndsWithBreak() const;
  void EnsureIndex() const;

  std::string text_;
  // Offsets where each line starts, built on first use and kept in step by
  // Append, so LineCount and Line are O(1).
  mutable std::vector<size_t> starts_;
  mutable bool indexed_ = false;
};

}  // namespace qs
