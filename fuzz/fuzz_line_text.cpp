// LineText::SetBytes on any bytes, then appends: the text holds only CR LF
// breaks and no NUL, reads back unchanged, and its line index (kept in step
// by Append) agrees with a fresh parse.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "question_store/line_text.h"

#define CHECK(cond)            \
  do {                         \
    if (!(cond)) std::abort(); \
  } while (0)

namespace {

void CheckWellFormed(const std::string& t) {
  CHECK(t.find('\0') == std::string::npos);
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\r') CHECK(i + 1 < t.size() && t[i + 1] == '\n');
    if (t[i] == '\n') CHECK(i > 0 && t[i - 1] == '\r');
  }
}

int32_t CountLines(const std::string& t) {
  int32_t n = 0;
  for (size_t pos = 0; (pos = t.find("\r\n", pos)) != std::string::npos; pos += 2) ++n;
  const bool ends = t.size() >= 2 && t.compare(t.size() - 2, 2, "\r\n") == 0;
  if (!t.empty() && !ends) ++n;
  return n;
}

void CheckLines(const qs::LineText& text) {
  const std::string& t = text.Text();
  const int32_t count = text.LineCount();
  CHECK(count == CountLines(t));
  std::string joined;
  for (int32_t i = 0; i < count; ++i) {
    const std::string_view line = text.Line(i);
    CHECK(line.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos);
    joined.append(line);
    joined += "\r\n";
  }
  CHECK(text.Line(count).empty());
  CHECK(text.Line(-1).empty());
  const bool ends = t.size() >= 2 && t.compare(t.size() - 2, 2, "\r\n") == 0;
  if (!t.empty() && !ends) joined.resize(joined.size() - 2);
  CHECK(joined == t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // First byte: where the initial text ends (as a share of the input) and
  // whether the line index is built before the appends. The rest after the
  // cut: pieces to append, separated by NUL.
  if (size == 0) return 0;
  const std::string_view all(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t cut = all.size() * (data[0] & 0x7F) / 127;
  const bool index_first = data[0] & 0x80;
  const std::string_view bytes = all.substr(0, cut);

  qs::LineText text;
  text.SetBytes(bytes);
  const std::string& t = text.Text();
  CheckWellFormed(t);
  // Bytes before the first NUL survive, breaks aside.
  const std::string_view live = bytes.substr(0, bytes.find('\0'));
  std::string plain_in, plain_out;
  for (char c : live)
    if (c != '\r' && c != '\n') plain_in += c;
  for (char c : t)
    if (c != '\r' && c != '\n') plain_out += c;
  CHECK(plain_in == plain_out);

  qs::LineText again;
  again.SetBytes(t);
  CHECK(again.Text() == t);
  CheckLines(text);

  qs::LineText grown;
  grown.SetBytes(bytes);
  if (index_first) (void)grown.LineCount();
  std::string_view rest = all.substr(cut);
  while (!rest.empty()) {
    const size_t end = rest.find('\0');
    std::string piece(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // Pieces never hold a break: drop them.
    std::string clean;
    for (char c : piece)
      if (c != '\r' && c != '\n') clean += c;
    grown.Append(clean);
    CheckWellFormed(grown.Text());
    qs::LineText fresh;
    fresh.SetBytes(grown.Text());
    CHECK(fresh.Text() == grown.Text());
    CHECK(grown.LineCount() == fresh.LineCount());
    for (int32_t i = 0; i < fresh.LineCount(); ++i) CHECK(grown.Line(i) == fresh.Line(i));
    CheckLines(grown);
  }
  return 0;
}
