/*
 * Holds a text as one string whose line breaks are all CRLF, and serves its lines as views into
 * that string. SetBytes normalizes the breaks and discards the line index; the index is built
 * again when a line or the count is first asked for, and Append then keeps it up to date. Saving
 * writes the string as it stands.
 */
#include "question_store/line_text.h"

#include <cstring>
#include <new>
#include <stdexcept>

#include "io_failures.h"
#include "question_store/errors.h"

namespace qs {
namespace {

// Converts with lead bytes of a double-byte code page taken in pairs; the
// byte after a lead byte is never a break.
std::string ConvertDoubleByte(std::string_view in, LeadBytePredicate is_lead_byte) {
  std::string out;
  out.reserve(in.size() + in.size() / 16);
  const size_t n = in.size();
  for (size_t i = 0; i < n; ++i) {
    const char c = in[i];
    // A pair is copied whole, so a second byte that equals CR or LF is not mistaken for a break.
    // The index stops at end - 1 because the loop adds one.
    if (const size_t end = CharacterEnd(in, i, is_lead_byte); end - i == 2) {
      out.append(in, i, 2);
      i = end - 1;
    } else if (c == '\r') {
      out += "\r\n";
      if (i + 1 < n && in[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

// Single-byte code pages: count the lone breaks first, so the output is
// allocated once at its final size, then copy the runs between breaks.
std::string ConvertSingleByte(std::string_view in) {
  const char* p = in.data();
  const size_t n = in.size();
  size_t extra = 0;
  for (const char* q = p; (q = static_cast<const char*>(std::memchr(q, '\n', p + n - q)));) {
    // Each lone break grows by one byte: "a\nb\r" has 4 bytes and 2 lone breaks, so the output
    // takes 6.
    if (q == p || q[-1] != '\r') ++extra;
    ++q;
  }
  for (const char* q = p; (q = static_cast<const char*>(std::memchr(q, '\r', p + n - q)));) {
    if (q + 1 == p + n || q[1] != '\n') ++extra;
    ++q;
  }
  std::string out;
  if (extra == 0) {
    out.assign(in);
    return out;
  }
  out.resize(n + extra);
  char* w = out.data();
  // The next CR and the next LF are each looked up with memchr once they
  // have been passed; the run before the nearer one is copied whole.
  const char* const end = p + n;
  auto find = [end](const char* from, char c) {
    const void* at = std::memchr(from, c, static_cast<size_t>(end - from));
    return at ? static_cast<const char*>(at) : end;
  };
  const char* next_cr = find(p, '\r');
  const char* next_lf = find(p, '\n');
  const char* q = p;
  for (;;) {
    // A break not found stands at end, so when both are used up the last run is copied and the
    // loop stops.
    const char* brk = next_cr < next_lf ? next_cr : next_lf;
    std::memcpy(w, q, static_cast<size_t>(brk - q));
    w += brk - q;
    if (brk == end) break;
    *w++ = '\r';
    *w++ = '\n';
    q = brk + 1;
    if (*brk == '\r' && q < end && *q == '\n') ++q;
    // Only a position already passed is searched for again, so neither byte is looked for twice
    // over the same stretch.
    if (next_cr < q) next_cr = find(q, '\r');
    if (next_lf < q) next_lf = find(q, '\n');
  }
  return out;
}

bool HasLeadBytes(LeadBytePredicate is_lead_byte) {
  // The counter is wider than a byte; an unsigned char would wrap after 0xFF and never end the
  // loop.
  for (unsigned c = 0x80; c <= 0xFF; ++c)
    if (is_lead_byte(static_cast<unsigned char>(c))) return true;
  return false;
}

}  // namespace

void LineText::SetBytes(std::string_view bytes, LeadBytePredicate is_lead_byte) {
  const void* nul = std::memchr(bytes.data(), '\0', bytes.size());
  if (nul) bytes = bytes.substr(0, static_cast<const char*>(nul) - bytes.data());
  try {
    std::string converted = HasLeadBytes(is_lead_byte) ? ConvertDoubleByte(bytes, is_lead_byte)
                                                       : ConvertSingleByte(bytes);
    text_.swap(converted);
  } catch (const std::bad_alloc&) {
    // On failure the text ends up empty; the former content is not kept.
    Clear();
    throw TextTooLarge(kTextExceedsCapacity);
  } catch (const std::length_error&) {
    Clear();
    throw TextTooLarge(kTextExceedsCapacity);
  }
  starts_.clear();
  indexed_ = false;
}

void LineText::LoadFromFile(const std::wstring& path, FileSystem& fs) {
  std::string bytes;
  IoResult r;
  try {
    r = fs.ReadWhole(path, &bytes);
  } catch (const std::bad_alloc&) {
    throw TextTooLarge(kTextExceedsCapacity);
  }
  if (r != IoResult::kOk) FileFailure(FileOperation::kRead, path, r).Throw();
  SetBytes(bytes);
}

void LineText::SaveToFile(const std::wstring& path, FileSystem& fs, KeptCopy kept) const {
  IoResult r = fs.WriteWhole(path, text_, WriteMode::kReplace, kept);
  if (r != IoResult::kOk) FileFailure(FileOperation::kWrite, path, r).Throw();
}

void LineText::Clear() {
  std::string().swap(text_);
  std::vector<size_t>().swap(starts_);
  indexed_ = false;
}

bool LineText::EndsWithBreak() const {
  const size_t n = text_.size();
  return n >= 2 && text_[n - 2] == '\r' && text_[n - 1] == '\n';
}

void LineText::EnsureIndex() const {
  // Const methods reach this too, so even a read may fill the index.
  if (indexed_) return;
  starts_.clear();
  const char* p = text_.data();
  const size_t n = text_.size();
  if (n != 0) starts_.push_back(0);
  for (const char* q = p; (q = static_cast<const char*>(std::memchr(q, '\r', p + n - q)));) {
    if (q + 1 < p + n && q[1] == '\n') {
      const size_t next = static_cast<size_t>(q - p) + 2;
      // A break at the very end starts no further line: "a\r\n" has the single start 0, and
      // "a\r\n\r\nb" has 0, 3 and 5.
      if (next < n) starts_.push_back(next);
      q += 2;
    } else {
      ++q;
    }
  }
  indexed_ = true;
}

int32_t LineText::LineCount() const {
  EnsureIndex();
  return static_cast<int32_t>(starts_.size());
}

std::string_view LineText::Line(int32_t i) const {
  EnsureIndex();
  if (i < 0 || static_cast<size_t>(i) >= starts_.size()) return {};
  const size_t begin = starts_[static_cast<size_t>(i)];
  size_t end;
  if (static_cast<size_t>(i) + 1 < starts_.size())
    end = starts_[static_cast<size_t>(i) + 1] - 2;
  else
    end = EndsWithBreak() ? text_.size() - 2 : text_.size();
  // The view points into text_ and must not be used after the text changes.
  return std::string_view(text_).substr(begin, end - begin);
}

void LineText::Append(std::string_view s) {
  // After a finished line, s becomes a line with its own break. Otherwise the last line is ended
  // first and s stays open: "a" plus "b" gives "a\r\nb". An empty s then adds no line. The index
  // counts s as one line, so s must not contain CRLF.
  if (text_.empty() || EndsWithBreak()) {
    if (indexed_) starts_.push_back(text_.size());
    text_.append(s);
    text_ += "\r\n";
  } else {
    text_ += "\r\n";
    if (indexed_ && !s.empty()) starts_.push_back(text_.size());
    text_.append(s);
  }
}

}  // namespace qs
