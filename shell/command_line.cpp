#include "command_line.h"

#include <windows.h>

#include <vector>

namespace unattended {

namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// The words after the program's name, split as the C run time splits them:
// blanks outside double quotes separate; 2n backslashes before a quote give
// n and the quote toggles quoting; 2n+1 give n and a literal quote.
std::vector<std::wstring> Words(const std::wstring& line) {
  size_t i = 0;
  // The program's name: up to the closing quote or the first blank, no
  // backslash rules.
  if (i < line.size() && line[i] == L'"') {
    i = line.find(L'"', 1);
    i = i == std::wstring::npos ? line.size() : i + 1;
  }
  while (i < line.size() && !IsBlank(line[i])) ++i;

  std::vector<std::wstring> words;
  for (;;) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i >= line.size()) break;
    std::wstring word;
    bool quoted = false;
    while (i < line.size() && (quoted || !IsBlank(line[i]))) {
      size_t slashes = 0;
      while (i < line.size() && line[i] == L'\\') ++slashes, ++i;
      if (i < line.size() && line[i] == L'"') {
        word.append(slashes / 2, L'\\');
        if (slashes % 2 == 1) {
          word += L'"';
        } else if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
          word += L'"';  // "" inside quotes is one quote
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        word.append(slashes, L'\\');
        if (slashes == 0) word += line[i++];
      }
    }
    words.push_back(word);
  }
  return words;
}

std::wstring Upper(std::wstring text) {
  for (wchar_t& c : text) {
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  }
  return text;
}

}  // namespace

Switches ParseCommandLine(const std::wstring& command_line) {
  Switches switches;
  for (const std::wstring& word : Words(command_line)) {
    if (word.size() < 2 || (word[0] != L'/' && word[0] != L'-')) continue;
    const std::wstring name = Upper(word.substr(1));
    if (name == L"S") {
      switches.silent = true;
    } else if (name == L"CHECK") {
      switches.check = true;
      switches.silent = true;
    } else if (name.compare(0, 4, L"LOG=") == 0) {
      switches.log = word.substr(5);
    } else if (name.compare(0, 4, L"DIR=") == 0) {
      switches.dir = word.substr(5);
    }
  }
  return switches;
}

Switches FromThisProcess() {
  const wchar_t* line = GetCommandLineW();
  return ParseCommandLine(line != nullptr ? line : L"");
}

}  // namespace unattended
