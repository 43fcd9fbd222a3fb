/*
 * Turns a file's bytes into a list of lines and back, through the FileSystem it is given. Loading
 * splits at CR, LF or CRLF and stops at the first NUL; saving puts CRLF after every entry, so
 * other breaks are not preserved. Read, write and memory failures leave as exceptions.
 */
#include "question_store/line_list.h"

#include <limits>
#include <new>

#include "io_failures.h"
#include "question_store/errors.h"

namespace qs {

void LineList::SetBytes(std::string_view bytes) {
  entries_.clear();
  size_t pos = 0;
  const size_t n = bytes.size();
  while (pos < n && bytes[pos] != '\0') {
    size_t end = pos;
    while (end < n && bytes[end] != '\r' && bytes[end] != '\n' && bytes[end] != '\0') ++end;
    try {
      // Count and Get use int32_t, so the list stops at that limit and reports it like exhausted
      // memory.
      if (entries_.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        throw std::bad_alloc();
      entries_.emplace_back(bytes.substr(pos, end - pos));
    } catch (const std::bad_alloc&) {
      throw ListFull(kUnableToInsertLine);
    }
    pos = end;
    // CRLF counts as one break, while "a\n\rb" gives "a", "" and "b". A final break adds no entry.
    if (pos < n && bytes[pos] == '\r') ++pos;
    if (pos < n && bytes[pos] == '\n') ++pos;
  }
}

std::string LineList::Bytes() const {
  size_t size = 0;
  for (const auto& e : entries_) size += e.size() + 2;
  std::string out;
  out.reserve(size);
  for (const auto& e : entries_) {
    out += e;
    out += "\r\n";
  }
  return out;
}

void LineList::LoadFromFile(const std::wstring& path, FileSystem& fs) {
  std::string bytes;
  IoResult r;
  try {
    r = fs.ReadWhole(path, &bytes);
  } catch (const std::bad_alloc&) {
    throw OutOfMemory(kOutOfMemory);
  }
  // Thrown before SetBytes, so a failed read keeps the old entries.
  if (r != IoResult::kOk) FileFailure(FileOperation::kRead, path, r).Throw();
  SetBytes(bytes);
}

void LineList::SaveToFile(const std::wstring& path, FileSystem& fs, WriteMode mode,
                          KeptCopy kept) const {
  std::string bytes;
  try {
    bytes = Bytes();
  } catch (const std::bad_alloc&) {
    throw OutOfMemory(kOutOfMemory);
  }
  IoResult r = fs.WriteWhole(path, bytes, mode, kept);
  if (r != IoResult::kOk) FileFailure(FileOperation::kWrite, path, r).Throw();
}

const std::string& LineList::Get(int32_t i) const {
  if (i < 0 || i >= Count()) throw IndexOutOfRange(IndexOutOfBoundsMessage(i));
  return entries_[static_cast<size_t>(i)];
}

}  // namespace qs
