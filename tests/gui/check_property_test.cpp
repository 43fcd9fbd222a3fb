// "/CHECK" against the run itself, on random deliveries: the check changes
// nothing in the game folder (no byte, attribute or time stamp, no file made
// and removed again) and ends as "/S" then ends on the same folder, with the
// same status, the same failure message first on standard error and in the
// log. Then the check's warnings, case by case.
//
// A failing delivery prints its seed; UPDATE_CHECK_SEED=N makes that one
// delivery again (the same test build on the same machine gives the same
// delivery), UPDATE_CHECK_DELIVERIES=N sets how many a run makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "check_corpus.h"
#include "program_fixture.h"
#include "ui_driver.h"
#include "unattended_run.h"

namespace gui {
namespace {

std::string ToAnsi(const std::wstring& text, bool* lossy = nullptr) {
  BOOL used_default = FALSE;
  const int size = static_cast<int>(text.size());
  const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), size, bytes.data(), n, nullptr, &used_default);
  if (lossy != nullptr) *lossy = used_default != FALSE;
  return bytes;
}

// Bytes as a C string literal, cut after `limit` bytes.
std::string Quoted(const std::string& bytes, size_t limit = 160) {
  static const char kHex[] = "0123456789abcdef";
  std::string text = "\"";
  for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '\r') {
      text += "\\r";
    } else if (c == '\n') {
      text += "\\n";
    } else if (c == '\t') {
      text += "\\t";
    } else if (c == '"' || c == '\\') {
      text += '\\';
      text += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      text += static_cast<char>(c);
    } else {
      text += "\\x";
      text += kHex[c >> 4];
      text += kHex[c & 15];
    }
  }
  text += bytes.size() > limit ? "\"..." : "\"";
  return text;
}

// --- The deliveries -------------------------------------------------------

// A small generator of its own, so that a seed gives the same delivery with
// every standard library.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
  int Between(int low, int high) { return low + Below(high - low + 1); }
  bool Chance(int percent) { return Below(100) < percent; }
  template <class T>
  const T& Pick(const std::vector<T>& items) {
    return items[static_cast<size_t>(Below(static_cast<int>(items.size())))];
  }

 private:
  uint64_t state_;
};

// What this machine gives the generator; a seed replays a delivery only
// where these are the same.
struct Machine {
  bool small_disk = false;
  std::string letter;     // "ä" in the code page; empty when it has none
  std::string lead_byte;  // a lead byte of the code page; empty when it has none
};

Machine ThisMachine() {
  Machine m;
  m.small_disk = !SmallDisk().empty();
  bool lossy = false;
  m.letter = ToAnsi(L"\u00e4", &lossy);
  if (lossy || m.letter.size() != 1) m.letter.clear();
  for (int b = 0x81; b <= 0xfe && m.lead_byte.empty(); ++b)
    if (IsDBCSLeadByte(static_cast<BYTE>(b))) m.lead_byte = std::string(1, static_cast<char>(b));
  return m;
}

// Ways this test holds a file open while both programs run.
enum class Share { kRead, kNothing, kWriter };

const char* ShareName(Share share) {
  switch (share) {
    case Share::kRead: return "shared for reading";
    case Share::kNothing: return "shared with nobody";
    default: return "open for writing, shared for reading and writing";
  }
}

// A game folder's content. Names are relative to the game folder.
struct Delivery {
  uint64_t seed = 0;
  bool small_disk = false;
  bool question_folder = true;
  std::vector<std::wstring> folders;                        // made first, in order
  std::vector<std::pair<std::wstring, std::string>> files;  // name, bytes
  std::vector<std::wstring> read_only;
  std::vector<std::pair<std::wstring, Share>> holds;
};

std::string Describe(const Delivery& d) {
  std::string text = "delivery of seed " + std::to_string(d.seed) + ":\n";
  if (d.small_disk) text += "  the game folder on the small disk\n";
  if (!d.question_folder) text += "  no folder Kysymys\n";
  for (const std::wstring& f : d.folders) text += "  folder " + Quoted(ToAnsi(f)) + "\n";
  for (const auto& [name, bytes] : d.files) {
    text += "  file " + Quoted(ToAnsi(name)) + " (" + std::to_string(bytes.size()) + " bytes) " +
            Quoted(bytes) + "\n";
  }
  for (const std::wstring& f : d.read_only) text += "  read-only " + Quoted(ToAnsi(f)) + "\n";
  for (const auto& [name, share] : d.holds)
    text += "  held " + Quoted(ToAnsi(name)) + ", " + ShareName(share) + "\n";
  return text;
}

// What a delivery's entries are made of.
enum class Kind {
  kPlain,        // a source, nothing at the destination
  kInSubfolder,  // sub\x.txt; the subfolder in Kysymys sometimes missing
  kMissingSource,
  kSourceFolder,       // a folder where the source should be
  kDestinationFolder,  // a folder where the copy should go
  kSameDestination,    // the destination holds what the copy would
  kOtherDestination,   // the destination holds other text
  kReadOnlyDestination,
  kRefused,
  kUtf16Source,
  kNulInSource,
  kTrailingDotOrBlank,
  kLoneLeadByte,
  kTwice,
  kEmpty,  // a blank line in the list
};

struct Weighted {
  Kind kind;
  int weight;
};

const std::vector<std::string> kRefusedNames = {
    "..\\x.txt", "c:x.txt",  "con",     "Kysymys\\a.txt", "kysymys.lst",  "update.exe",
    "~u1",       "COM1.txt", "a.txt:s", "...\\y.txt",     "KYSYMYS.LST.", ".\\kysymys\\b.txt",
};

const std::vector<std::string> kBreaks = {"\r\n", "\r\n", "\n", "\r"};

class Generator {
 public:
  Generator(uint64_t seed, const Machine& machine, bool read_only_first)
      : r_(seed), machine_(machine), read_only_first_(read_only_first) {
    d_.seed = seed;
  }

  Delivery Make() {
    d_.small_disk = machine_.small_disk && !read_only_first_ && r_.Chance(15);
    d_.question_folder = !r_.Chance(4);
    const int pak_form = r_.Below(100);
    if (pak_form < 8) {
      Corpus();
    } else {
      const int entries = r_.Between(1, 6);
      for (int i = 0; i < entries; ++i) Entry();
      if (d_.small_disk) {
        Big(r_.Between(100, 900));
        if (r_.Chance(50)) Big(r_.Between(50, budget_));
      }
      Shuffle();
      if (pak_form < 11) {
        Put(L"update.pak", "");
      } else if (pak_form < 14) {
        // none
      } else if (pak_form < 15) {
        d_.folders.push_back(L"update.pak");
      } else {
        Put(L"update.pak", (r_.Chance(3) ? "\xEF\xBB\xBF" : "") + ListText(entries_));
      }
    }
    Store();
    if (read_only_first_ && d_.read_only.empty() && !targets_.empty())
      d_.read_only.push_back(r_.Pick(targets_));
    Holds();
    return d_;
  }

 private:
  static std::wstring Wide(const std::string& bytes) { return FromAnsi(bytes); }

  void Put(const std::wstring& name, const std::string& bytes) {
    d_.files.emplace_back(name, bytes);
  }
  std::wstring Index() const { return L"Kysymys\\kysymys.lst"; }

  std::string Name() {
    const std::string n = std::to_string(++names_);
    switch (r_.Below(8)) {
      case 0: return "kysymys " + n + ".txt";
      case 1: return "kysymys" + machine_.letter + n + ".txt";
      default: return "q" + n + ".txt";
    }
  }

  // Question text with every kind of line break, sometimes without a last one.
  std::string Text(bool crlf_only = false) {
    std::string text;
    const int lines = r_.Between(0, 6);
    for (int i = 0; i < lines; ++i) {
      text += "kysymys " + std::to_string(r_.Below(1000)) + (r_.Chance(20) ? machine_.letter : "");
      if (i + 1 < lines || r_.Chance(70)) text += crlf_only ? "\r\n" : r_.Pick(kBreaks);
    }
    return text;
  }

  std::string ListText(const std::vector<std::string>& entries) {
    std::string text;
    for (size_t i = 0; i < entries.size(); ++i) {
      text += entries[i];
      if (i + 1 < entries.size() || r_.Chance(75)) text += r_.Pick(kBreaks);
    }
    return text;
  }

  void Source(const std::string& entry, const std::string& bytes) {
    Put(Wide(entry), bytes);
    sources_.push_back(Wide(entry));
  }
  void Destination(const std::string& entry, const std::string& bytes) {
    Put(L"Kysymys\\" + Wide(entry), bytes);
    targets_.push_back(L"Kysymys\\" + Wide(entry));
  }

  Kind PickKind() {
    static const std::vector<Weighted> kinds = {
        {Kind::kPlain, 30},
        {Kind::kInSubfolder, 8},
        {Kind::kMissingSource, 2},
        {Kind::kSourceFolder, 1},
        {Kind::kDestinationFolder, 1},
        {Kind::kSameDestination, 5},
        {Kind::kOtherDestination, 6},
        {Kind::kReadOnlyDestination, 4},
        {Kind::kRefused, 2},
        {Kind::kUtf16Source, 4},
        {Kind::kNulInSource, 4},
        {Kind::kTrailingDotOrBlank, 4},
        {Kind::kLoneLeadByte, 2},
        {Kind::kTwice, 6},
        {Kind::kEmpty, 1},
    };
    int total = 0;
    for (const Weighted& w : kinds) total += w.weight;
    int at = r_.Below(total);
    for (const Weighted& w : kinds) {
      if (at < w.weight) return w.kind;
      at -= w.weight;
    }
    return Kind::kPlain;
  }

  void Entry() {
    Kind kind = PickKind();
    if (read_only_first_ && kind == Kind::kPlain && r_.Chance(30))
      kind = Kind::kReadOnlyDestination;
    if ((kind == Kind::kTwice && entries_.empty()) ||
        (kind == Kind::kLoneLeadByte && machine_.lead_byte.empty()))
      kind = Kind::kPlain;
    const bool store = d_.question_folder;
    std::string entry = Name();
    switch (kind) {
      case Kind::kPlain: Source(entry, Text()); break;
      case Kind::kInSubfolder: {
        // One or two levels; in the store each is there, missing, or a file.
        std::string sub = "sub" + std::to_string(names_);
        std::vector<std::string> levels = {sub};
        if (r_.Chance(30)) levels.push_back(sub += "\\syva");
        entry = sub + "\\" + entry;
        bool there = store;
        for (const std::string& level : levels) {
          d_.folders.push_back(Wide(level));
          const int form = r_.Below(100);
          if (there && form < 85) {
            d_.folders.push_back(L"Kysymys\\" + Wide(level));
          } else if (there && form < 92) {
            Put(L"Kysymys\\" + Wide(level), "");
            there = false;
          } else {
            there = false;
          }
        }
        Source(entry, Text());
        break;
      }
      case Kind::kMissingSource: break;
      case Kind::kSourceFolder: d_.folders.push_back(Wide(entry)); break;
      case Kind::kDestinationFolder:
        Source(entry, Text());
        if (store) d_.folders.push_back(L"Kysymys\\" + Wide(entry));
        break;
      case Kind::kSameDestination: {
        const std::string text = Text(true);
        Source(entry, text);
        if (store) Destination(entry, text);
        break;
      }
      case Kind::kOtherDestination:
      case Kind::kReadOnlyDestination:
        Source(entry, Text());
        if (store) {
          const bool big = d_.small_disk && budget_ >= 50 && r_.Chance(30);
          Destination(entry, big ? BigText(r_.Between(50, std::min(400, budget_)), "vanha")
                                 : "vanha kysymys\r\n" + Text());
          if (kind == Kind::kReadOnlyDestination) d_.read_only.push_back(targets_.back());
        }
        break;
      case Kind::kRefused: entry = r_.Pick(kRefusedNames); break;
      case Kind::kUtf16Source: {
        std::string text = "\xFF\xFE";
        for (char c : Text()) text += std::string{c, '\0'};
        Source(entry, text);
        break;
      }
      case Kind::kNulInSource: {
        std::string text = Text();
        text.insert(static_cast<size_t>(r_.Between(0, static_cast<int>(text.size()))), 1, '\0');
        Source(entry, text + (r_.Chance(50) ? Text() : ""));
        break;
      }
      case Kind::kTrailingDotOrBlank: {
        Source(entry, Text());
        static const std::vector<std::string> tails = {".", " ", ". ", " ."};
        entry += r_.Pick(tails);
        break;
      }
      case Kind::kLoneLeadByte: entry = "q" + std::to_string(names_) + machine_.lead_byte; break;
      case Kind::kTwice: {
        entry = r_.Pick(entries_);
        if (r_.Chance(30)) CharUpperBuffA(entry.data(), static_cast<DWORD>(entry.size()));
        break;
      }
      case Kind::kEmpty: entry.clear(); break;
    }
    entries_.push_back(entry);
  }

  // A file that the small disk may not hold once its breaks are CR LF; its
  // size in KiB.
  void Big(int kib) {
    const std::string entry = Name();
    Source(entry, BigText(kib, "x"));
    entries_.push_back(entry);
  }

  // Lines of `line` to `kib` KiB, mostly with LF alone; what the small disk
  // holds of them is taken from the budget.
  std::string BigText(int kib, const std::string& line) {
    const std::string each = line + (r_.Chance(70) ? "\n" : "\r\n");
    std::string text;
    while (text.size() < static_cast<size_t>(kib) * 1024) text += each;
    budget_ -= kib;
    return text;
  }

  void Shuffle() {
    for (size_t i = entries_.size(); i > 1; --i)
      std::swap(entries_[i - 1], entries_[static_cast<size_t>(r_.Below(static_cast<int>(i)))]);
  }

  // A seed of the fuzz targets as the list, with sources for some of the
  // plain names in it.
  void Corpus() {
    const CheckCorpusInput& input =
        kCheckCorpus[static_cast<size_t>(r_.Below(static_cast<int>(std::size(kCheckCorpus))))];
    Put(L"update.pak", input.bytes);
    std::string name;
    for (const char c : input.bytes + "\n") {
      if (c != '\r' && c != '\n') {
        name += c;
        continue;
      }
      const bool plain =
          !name.empty() &&
          name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789._") == std::string::npos;
      if (plain && name.find_first_not_of('.') != std::string::npos && r_.Chance(60))
        Source(name, Text());
      name.clear();
    }
  }

  // The index (sometimes listing an entry already, sometimes read-only or a
  // folder), a kept copy and leftovers of an ended run.
  void Store() {
    if (!d_.question_folder) return;
    const int form = r_.Below(100);
    if (form < 60) {
      std::vector<std::string> lines;
      for (int i = r_.Between(0, 4); i > 0; --i)
        lines.push_back("vanha" + std::to_string(i) + ".txt");
      if (!entries_.empty() && r_.Chance(30)) lines.push_back(r_.Pick(entries_));
      const bool big = d_.small_disk && budget_ >= 50 && r_.Chance(40);
      Put(Index(),
          big ? BigText(r_.Between(50, std::min(500, budget_)), "vanha.txt") : ListText(lines));
      targets_.push_back(Index());
      if (r_.Chance(read_only_first_ ? 40 : 8)) d_.read_only.push_back(Index());
    } else if (form < 64) {
      d_.folders.push_back(Index());
    }
    // A kept copy of the index from a replace cut short, which the run puts
    // back while no index is there.
    if (r_.Chance(8)) {
      Put(L"Kysymys\\~k0", "kept.txt\r\n");
      d_.read_only.push_back(L"Kysymys\\~k0");
      targets_.push_back(L"Kysymys\\~k0");
    }
    // The run removes leftovers before it writes; the check counts their
    // space as taken, so on a small disk they may part the two.
    if (!d_.small_disk && r_.Chance(8)) Put(L"Kysymys\\~u0", "left over");
  }

  void Holds() {
    if (!r_.Chance(20)) return;
    std::vector<std::wstring> files;
    for (const auto& [name, bytes] : d_.files) files.push_back(name);
    if (files.empty()) return;
    static const std::vector<Share> shares = {Share::kRead, Share::kNothing, Share::kWriter};
    for (int i = r_.Between(1, 2); i > 0; --i) {
      // The index, a source or a destination, more often than the rest.
      std::vector<std::wstring> pool = files;
      for (const auto* from : {&sources_, &targets_})
        pool.insert(pool.end(), from->begin(), from->end());
      const std::wstring name = r_.Pick(pool);
      bool taken = false;
      for (const auto& [held, share] : d_.holds) taken = taken || held == name;
      if (!taken) d_.holds.emplace_back(name, r_.Pick(shares));
    }
  }

  Random r_;
  const Machine& machine_;
  const bool read_only_first_;
  Delivery d_;
  int names_ = 0;
  int budget_ = 1300;                  // KiB of big files the small disk holds beside update.exe
  std::vector<std::string> entries_;   // the list's lines
  std::vector<std::wstring> sources_;  // files the list names
  std::vector<std::wstring> targets_;  // the index and destinations that exist
};

// --- The game folder, laid out and looked at --------------------------------

// A file this test holds open.
class Held {
 public:
  Held(const std::wstring& path, Share share) {
    const DWORD access = share == Share::kWriter ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    const DWORD mode = share == Share::kRead      ? FILE_SHARE_READ
                       : share == Share::kNothing ? 0
                                                  : FILE_SHARE_READ | FILE_SHARE_WRITE;
    handle_ = CreateFileW(path.c_str(), access, mode, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  ~Held() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  HANDLE handle() const { return handle_; }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// A delivery laid out in a fresh game folder, its held files held until the end.
class LaidOut {
 public:
  explicit LaidOut(const Delivery& d) : game_(d.small_disk ? SmallDisk() : L"") {
    if (!d.question_folder) RemoveDirectoryW((game_.Path() + L"Kysymys").c_str());
    for (const std::wstring& f : d.folders) CreateDirectoryW((game_.Path() + f).c_str(), nullptr);
    for (const auto& [name, bytes] : d.files) game_.Put(name, bytes);
    for (const std::wstring& f : d.read_only)
      SetFileAttributesW((game_.Path() + f).c_str(), FILE_ATTRIBUTE_READONLY);
    for (const auto& [name, share] : d.holds) {
      held_.emplace_back(game_.Path() + name, std::make_unique<Held>(game_.Path() + name, share));
    }
  }
  const GameFolder& game() const { return game_; }
  // The handle this test holds the file by; none when it holds none.
  HANDLE HeldHandle(const std::wstring& path) const {
    for (const auto& [p, h] : held_)
      if (p == path && h->handle() != INVALID_HANDLE_VALUE) return h->handle();
    return INVALID_HANDLE_VALUE;
  }

 private:
  GameFolder game_;
  std::vector<std::pair<std::wstring, std::unique_ptr<Held>>> held_;
};

// The bytes of a file, through a handle this test holds when nobody else may
// open it.
std::string Content(const std::wstring& path, HANDLE held) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  const bool own = h != INVALID_HANDLE_VALUE;
  if (!own) {
    if (held == INVALID_HANDLE_VALUE) return "(unreadable: " + std::to_string(GetLastError()) + ")";
    h = held;
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(bytes.size());
    DWORD got = 0;
    if (!ReadFile(h, buffer, sizeof buffer, &got, &at) || got == 0) break;
    bytes.append(buffer, got);
  }
  if (own) CloseHandle(h);
  return bytes;
}

// Attributes and times as the file system holds them: also the time of the
// last change of any kind (Wine's creation time follows the last write).
std::string Stamp(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  FILE_BASIC_INFO info{};
  const bool read = h != INVALID_HANDLE_VALUE &&
                    GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info);
  const DWORD error = GetLastError();
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  if (!read) return "(attributes unreadable: " + std::to_string(error) + ")";
  return "attributes " + std::to_string(info.FileAttributes) + ", created " +
         std::to_string(info.CreationTime.QuadPart) + ", written " +
         std::to_string(info.LastWriteTime.QuadPart) + ", changed " +
         std::to_string(info.ChangeTime.QuadPart);
}

// One line for each file and folder under the game folder, and one for the
// game folder itself: attributes, times, and a file's size and bytes (a long
// one by a hash). A folder's name ends with "\\", the game folder's is "".
void Look(const LaidOut& laid, const std::wstring& name,
          std::map<std::wstring, std::string>* seen) {
  const std::wstring path = laid.game().Path() + name;
  std::wstring bare = path;
  if (!bare.empty() && bare.back() == L'\\') bare.pop_back();
  std::string line = Stamp(bare);
  if (bare.size() == path.size()) {
    const std::string bytes = Content(bare, laid.HeldHandle(bare));
    uint64_t hash = 14695981039346656037ULL;  // FNV-1a
    for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    line += ", " + std::to_string(bytes.size()) + " bytes " +
            (bytes.size() <= 80 ? Quoted(bytes) : "hash " + std::to_string(hash));
    (*seen)[name] = line;
    return;
  }
  (*seen)[name.empty() ? L"(the game folder)" : name] = line;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((path + L"*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring child = found.cFileName;
    if (child == L"." || child == L"..") continue;
    const bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    Look(laid, name + child + (folder ? L"\\" : L""), seen);
  } while (FindNextFileW(find, &found));
  FindClose(find);
}

std::string TakeSnapshot(const LaidOut& laid) {
  std::map<std::wstring, std::string> seen;
  Look(laid, L"", &seen);
  std::string text;
  for (const auto& [name, line] : seen) text += ToAnsi(name) + ": " + line + "\n";
  return text;
}

// --- What the programs said --------------------------------------------------

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      ADD_FAILURE() << "a line without CR LF on standard error: " << Quoted(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

bool StartsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

// A log field's text back: its four escapes undone in one pass.
std::string Unescaped(const std::string& field) {
  static const std::pair<const char*, char> kEscapes[] = {
      {"<TAB>", '\t'}, {"<CR>", '\r'}, {"<LF>", '\n'}, {"<LT>", '<'}};
  std::string text;
  for (size_t i = 0; i < field.size();) {
    bool escaped = false;
    for (const auto& [escape, c] : kEscapes) {
      if (field.compare(i, std::char_traits<char>::length(escape), escape) == 0) {
        text += c;
        i += std::char_traits<char>::length(escape);
        escaped = true;
        break;
      }
    }
    if (!escaped) text += field[i++];
  }
  return text;
}

struct Said {
  Ended ended;
  std::vector<LogLine> log;
};

// Runs the program in the laid-out game folder with a log of that name in
// `logs`, also its current folder.
Said RunIn(const LaidOut& laid, const std::wstring& switches, const ui::TempFolder& logs,
           const std::wstring& log_name) {
  Said said;
  const std::wstring log = logs.Path() + log_name;
  said.ended = RunProgram(laid.game(), switches + L" \"/LOG=" + log + L"\"", logs.Path());
  said.log = NewLines(ui::ReadFileBytes(log).value_or(""), "");
  return said;
}

// The lines of `from` that `to` lacks ("-") and those it gained ("+").
std::string Difference(const std::string& from, const std::string& to) {
  auto split = [](const std::string& text) {
    std::set<std::string> lines;
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
      end = std::min(text.find('\n', at), text.size());
      lines.insert(text.substr(at, end - at));
    }
    return lines;
  };
  const std::set<std::string> a = split(from), b = split(to);
  std::string text;
  for (const std::string& line : a)
    if (!b.count(line)) text += "  - " + line + "\n";
  for (const std::string& line : b)
    if (!a.count(line)) text += "  + " + line + "\n";
  return text;
}

std::vector<std::wstring> NamesIn(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((folder + L"*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if (std::wstring(found.cFileName) != L"." && std::wstring(found.cFileName) != L"..")
      names.push_back(found.cFileName);
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return names;
}

const std::string kFurther = "further failure: ";
const std::string kWarning = "warning: ";

// What one delivery came to, for the tally.
struct Tally {
  std::map<long, int> statuses;
  int with_warnings = 0;
  int with_further_failures = 0;
  int disagreed = 0;
};

// Where the check and the run disagree on `d`, or the check changed something;
// empty when they agree.
std::string Disagreements(const Delivery& d, Tally* tally) {
  std::string faults;
  auto fault = [&faults](const std::string& text) { faults += text + "\n"; };

  const LaidOut laid(d);
  const ui::TempFolder logs(L"check logs");
  const std::string before = TakeSnapshot(laid);
  const Said check = RunIn(laid, L"/CHECK", logs, L"check.log");
  const std::string after = TakeSnapshot(laid);
  if (after != before) fault("the check changed the game folder:\n" + Difference(before, after));
  if (NamesIn(logs.Path()) != std::vector<std::wstring>{L"check.log"})
    fault("the check wrote elsewhere than its log, or no log");
  if (!check.ended.windows.empty()) fault("the check showed a window");

  const Said run = RunIn(laid, L"/S", logs, L"run.log");
  const long status = run.ended.status;
  ++tally->statuses[status];
  if (check.ended.status != status) {
    fault("the check ended with " + std::to_string(check.ended.status) + ", the run with " +
          std::to_string(status));
  }

  // Standard error: the run's line first, then further failures and warnings.
  const std::string& first = run.ended.standard_error;
  if (status == 0 && !first.empty()) fault("the run wrote to standard error with status 0");
  std::string rest = check.ended.standard_error;
  if (StartsWith(rest, first)) {
    rest.erase(0, first.size());
  } else {
    fault("the check's first line is not the run's:\n  check: " + Quoted(rest, 400) +
          "\n  run:   " + Quoted(first, 400));
    // Past the check's own first line, when it has one.
    const size_t end = rest.find("\r\n");
    if (check.ended.status != 0) rest.erase(0, end == std::string::npos ? rest.size() : end + 2);
  }
  const std::vector<std::string> more = Lines(rest);
  bool warned = false, further = false;
  for (const std::string& line : more) {
    warned = warned || StartsWith(line, kWarning);
    further = further || StartsWith(line, kFurther);
    if (!StartsWith(line, kWarning) && !(StartsWith(line, kFurther) && status != 0))
      fault("a line the check may not write with status " + std::to_string(status) + ": " +
            Quoted(line, 400));
  }
  tally->with_warnings += warned;
  tally->with_further_failures += further;

  // The log: the run's line with "check:" in its result, then a line for
  // each further line on standard error.
  if (status != 5) {
    if (run.log.size() != 1) {
      fault("the run logged " + std::to_string(run.log.size()) + " lines");
    } else if (check.log.size() != 1 + more.size()) {
      fault("the check logged " + std::to_string(check.log.size()) + " lines for " +
            std::to_string(more.size() + 1) + " results");
    } else {
      const LogLine& r = run.log[0];
      std::string result = r.result;
      result.insert(std::min(result.find(' '), result.size()), " check:");
      if (check.log[0].result != result || check.log[0].message != r.message ||
          check.log[0].folder != r.folder) {
        fault("the check's log line is not the run's:\n  check: " + check.log[0].result + " | " +
              Quoted(check.log[0].message, 400) + "\n  run:   " + r.result + " | " +
              Quoted(r.message, 400));
      }
      for (size_t i = 0; i < more.size(); ++i) {
        const LogLine& line = check.log[i + 1];
        const bool warning = StartsWith(more[i], kWarning);
        const std::string text = more[i].substr((warning ? kWarning : kFurther).size());
        if (line.result != (warning ? "check: warning" : "check: further failure") ||
            Unescaped(line.message) != text || line.folder != r.folder) {
          fault("log line " + std::to_string(i + 2) + " is not standard error's line: " +
                line.result + " | " + Quoted(line.message, 400));
        }
      }
    }
  }
  tally->disagreed += !faults.empty();
  return faults;
}

std::optional<uint64_t> ReplaySeed() {
  const char* given = std::getenv("UPDATE_CHECK_SEED");
  if (given == nullptr || *given == '\0') return std::nullopt;
  return std::strtoull(given, nullptr, 10);
}

// How many deliveries a test makes: UPDATE_CHECK_DELIVERIES, or 150.
int Deliveries() {
  const char* given = std::getenv("UPDATE_CHECK_DELIVERIES");
  const int n = given == nullptr ? 0 : std::atoi(given);
  return n > 0 ? n : 150;
}

// Runs `count` random deliveries (or the one UPDATE_CHECK_SEED names) and
// reports each where the check and the run disagree, with its seed.
void NeverLies(int count, bool read_only_first) {
  const Machine machine = ThisMachine();
  std::vector<uint64_t> seeds;
  if (const std::optional<uint64_t> seed = ReplaySeed()) {
    seeds.push_back(*seed);
  } else {
    Random base(GetTickCount64() ^ (uint64_t{GetCurrentProcessId()} << 32));
    for (int i = 0; i < count; ++i) seeds.push_back(base.Next() % 1000000000000ULL);
  }
  const std::string replay =
      read_only_first ? "scripts/wine_tests ENV gui BUILD (its pass as the ordinary user)"
                      : "--gtest_filter=CheckProperty.NeverLies";
  Tally tally;
  const DWORD start = GetTickCount();
  size_t made = 0;
  for (const uint64_t seed : seeds) {
    ++made;
    const Delivery d = Generator(seed, machine, read_only_first).Make();
    const std::string faults = Disagreements(d, &tally);
    if (!faults.empty()) {
      ADD_FAILURE() << faults << Describe(d) << "replay: UPDATE_CHECK_SEED=" << seed << " "
                    << replay;
    }
    if (tally.disagreed >= 5) break;  // enough to read
  }
  std::string statuses;
  for (const auto& [status, n] : tally.statuses)
    statuses += " " + std::to_string(n) + " of status " + std::to_string(status) + ",";
  std::printf("%zu deliveries in %lu ms:%s %d with warnings, %d with further failures\n", made,
              static_cast<unsigned long>(GetTickCount() - start), statuses.c_str(),
              tally.with_warnings, tally.with_further_failures);
}

TEST(CheckProperty, NeverLies) { NeverLies(Deliveries(), false); }

// Read-only files hold only for an ordinary user: the test command runs this
// again as one.
TEST(CheckProperty, NeverLiesOnReadOnlyFiles) {
  if (!ReadOnlyHolds()) GTEST_SKIP() << "read-only files are writable for this user (root)";
  NeverLies(std::max(1, Deliveries() / 4), true);
}

// Deliveries where the two once parted, kept as they are, with neighbours
// that must stay as they are: a kept copy of the index that the run cannot
// put back, and read-only files, which the run cannot replace under Wine 10
// even as root.
struct KnownCase {
  const char* name;
  Delivery delivery;
};

void PrintTo(const KnownCase& c, std::ostream* os) { *os << c.name; }

// "q1.txt" delivered, with `store` in the question folder.
Delivery OneFile(std::vector<std::pair<std::wstring, std::string>> store,
                 std::vector<std::wstring> read_only, std::vector<std::wstring> folders = {},
                 std::vector<std::pair<std::wstring, Share>> holds = {}) {
  Delivery d;
  d.folders = std::move(folders);
  d.files = {{L"update.pak", "q1.txt\r\n"}, {L"q1.txt", "A"}};
  d.files.insert(d.files.end(), store.begin(), store.end());
  d.read_only = std::move(read_only);
  d.holds = std::move(holds);
  return d;
}

const std::pair<std::wstring, std::string> kKept = {L"Kysymys\\~k0", "kept.txt\r\n"};

const KnownCase kKnownCases[] = {
    {"KeptCopyWhereAFolderHasTheIndexName",
     OneFile({kKept}, {kKept.first}, {L"Kysymys\\kysymys.lst"})},
    {"KeptCopyHeldWithoutDeleteSharing",
     OneFile({kKept}, {kKept.first}, {}, {{kKept.first, Share::kRead}})},
    {"KeptCopyHeldByAWriter", OneFile({kKept}, {kKept.first}, {}, {{kKept.first, Share::kWriter}})},
    {"KeptCopyHeldForNobody",
     OneFile({kKept}, {kKept.first}, {}, {{kKept.first, Share::kNothing}})},
    {"ReadOnlyDestination", OneFile({{L"Kysymys\\q1.txt", "vanha\r\n"}}, {L"Kysymys\\q1.txt"})},
    {"ReadOnlyIndex",
     OneFile({{L"Kysymys\\kysymys.lst", "vanha.txt\r\n"}}, {L"Kysymys\\kysymys.lst"})},
};

class CheckAgainstRun : public testing::TestWithParam<KnownCase> {};

TEST_P(CheckAgainstRun, Agrees) {
  Tally tally;
  const Delivery& d = GetParam().delivery;
  const std::string faults = Disagreements(d, &tally);
  if (!faults.empty()) ADD_FAILURE() << faults << Describe(d);
}

INSTANTIATE_TEST_SUITE_P(Known, CheckAgainstRun, testing::ValuesIn(kKnownCases),
                         [](const testing::TestParamInfo<KnownCase>& p) {
                           return std::string(p.param.name);
                         });

// The snapshot's own reach: each trace a careless check could leave shows
// in it, also those that leave every byte as it was.
struct TraceCase {
  const char* name;
  void (*leave)(const std::wstring& game);
};

void PrintTo(const TraceCase& c, std::ostream* os) { *os << c.name; }

const TraceCase kTraceCases[] = {
    {"TemporaryFileMadeAndRemoved",
     [](const std::wstring& game) {
       ui::WriteFileBytes(game + L"Kysymys\\~u9", "t");
       DeleteFileW((game + L"Kysymys\\~u9").c_str());
     }},
    {"IndexRewrittenWithItsOwnBytes",
     [](const std::wstring& game) {
       ui::WriteFileBytes(game + L"Kysymys\\kysymys.lst", "vanha.txt\r\n");
     }},
    {"AttributeSetAndTakenOff",
     [](const std::wstring& game) {
       SetFileAttributesW((game + L"update.pak").c_str(), FILE_ATTRIBUTE_READONLY);
       SetFileAttributesW((game + L"update.pak").c_str(), FILE_ATTRIBUTE_NORMAL);
     }},
    {"ProgramReplacedByItsCopy",
     [](const std::wstring& game) {
       CopyFileW((game + L"update.exe").c_str(), (game + L"copy.exe").c_str(), TRUE);
       MoveFileExW((game + L"copy.exe").c_str(), (game + L"update.exe").c_str(),
                   MOVEFILE_REPLACE_EXISTING);
     }},
};

class Snapshot : public testing::TestWithParam<TraceCase> {};

TEST_P(Snapshot, SeesTheTrace) {
  Delivery d;
  d.files = {
      {L"update.pak", "a.txt\r\n"}, {L"a.txt", "A"}, {L"Kysymys\\kysymys.lst", "vanha.txt\r\n"}};
  d.holds = {{L"a.txt", Share::kNothing}};
  const LaidOut laid(d);
  const std::string before = TakeSnapshot(laid);
  Sleep(20);  // past the file system's time resolution
  GetParam().leave(laid.game().Path());
  EXPECT_NE(TakeSnapshot(laid), before);
}

INSTANTIATE_TEST_SUITE_P(Traces, Snapshot, testing::ValuesIn(kTraceCases),
                         [](const testing::TestParamInfo<TraceCase>& p) {
                           return std::string(p.param.name);
                         });

// The check's warnings: each where the run would complete but players would
// get something other than what was meant, none where they get what was
// meant. Matched by their key parts: the entry, where and how much.
struct WarningCase {
  const char* name;
  std::vector<std::pair<std::wstring, std::string>> files;
  long status;
  std::vector<std::vector<std::string>> warnings;  // in order, each by its parts
};

void PrintTo(const WarningCase& c, std::ostream* os) { *os << c.name; }

const std::string kNul("a\r\nbc\r\n\0def", 11);

const WarningCase kWarningCases[] = {
    {"Utf16Source",
     {{L"update.pak", "a.txt\r\n"}, {L"a.txt", std::string("\xFF\xFEk\0\r\0\n\0", 8)}},
     0,
     {{"Entry \"a.txt\"", "UTF-16", "FF FE", "byte 3 ", "the first 3 of the file's 8 bytes",
       "(5 lost)"}}},
    {"BigEndianUtf16SourceWithoutNul",
     {{L"update.pak", "a.txt\r\n"}, {L"a.txt", "\xFE\xFF"}},
     0,
     {{"Entry \"a.txt\"", "UTF-16", "FE FF"}}},
    {"NulInSource",
     {{L"update.pak", "b.txt\r\na.txt\r\n"}, {L"a.txt", kNul}, {L"b.txt", "B"}},
     0,
     {{"Entry \"a.txt\"", "byte 7 ", "the first 7 of the file's 11 bytes", "(4 lost)"}}},
    {"Utf8MarkAtTheStartOfTheList",
     {{L"update.pak",
       "\xEF\xBB\xBF"
       "a.txt\r\n"},
      {L"a.txt", "A"}},
     3,
     {{"update.pak", "UTF-8", "EF BB BF", "a.txt\""}}},
    {"ListedTwice",
     {{L"update.pak", "a.txt\r\nb.txt\r\na.txt\r\n"}, {L"a.txt", "A"}, {L"b.txt", "B"}},
     0,
     {{"Entry \"a.txt\"", "twice", "lines 1 and 3"}}},
    {"OneFileSpelledTwoWays",
     {{L"update.pak", "a.txt\r\n.\\A.TXT\r\n"}, {L"a.txt", "A"}},
     0,
     {{"Entry \".\\A.TXT\"", "(line 2)", "\"a.txt\" (line 1)"}}},
    {"TrailingDotAndBlank",
     {{L"update.pak", "a.txt.\r\nb.txt \r\n"}, {L"a.txt", "A"}, {L"b.txt", "B"}},
     0,
     {{"Entry \"a.txt.\"", "a dot", "is \"a.txt\""},
      {"Entry \"b.txt \"", "a blank", "is \"b.txt\""}}},
    {"ReplacesOtherContent",
     {{L"update.pak", "a.txt\r\n"}, {L"a.txt", "new\n"}, {L"Kysymys\\a.txt", "older"}},
     0,
     {{"Entry \"a.txt\"", "Kysymys\\a.txt", "5 bytes now, 5 bytes after"}}},
    // What the copy would hold: the same once its breaks are CR LF.
    {"ReplacesEqualContent",
     {{L"update.pak", "a.txt\r\n"}, {L"a.txt", "x\ny\r"}, {L"Kysymys\\a.txt", "x\r\ny\r\n"}},
     0,
     {}},
    {"PlainDelivery",
     {{L"update.pak", "a.txt\r\nsub\\b c.txt\r\n"},
      {L"a.txt", "A\r\n"},
      {L"sub\\b c.txt", "B"},
      {L"Kysymys\\sub\\b c.txt", "B"}},
     0,
     {}},
    // A refusal is a failure, not a warning.
    {"RefusedEntryListedTwice", {{L"update.pak", "..\\x.txt\r\n..\\x.txt\r\n"}}, 3, {}},
};

class CheckWarnings : public testing::TestWithParam<WarningCase> {};

TEST_P(CheckWarnings, AreSeenWhereTheyBelong) {
  const WarningCase& c = GetParam();
  GameFolder game;
  CreateDirectoryW((game.Path() + L"sub").c_str(), nullptr);
  CreateDirectoryW((game.Path() + L"Kysymys\\sub").c_str(), nullptr);
  for (const auto& [name, bytes] : c.files) game.Put(name, bytes);

  const Ended ended = RunProgram(game, L"/CHECK", game.Path());
  EXPECT_EQ(ended.status, c.status) << ended.standard_error;
  std::vector<std::string> warnings;
  for (const std::string& line : Lines(ended.standard_error))
    if (StartsWith(line, kWarning)) warnings.push_back(line);
  ASSERT_EQ(warnings.size(), c.warnings.size()) << ended.standard_error;
  for (size_t i = 0; i < warnings.size(); ++i) {
    for (const std::string& part : c.warnings[i])
      EXPECT_NE(warnings[i].find(part), std::string::npos) << part << " in " << warnings[i];
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckWarnings, testing::ValuesIn(kWarningCases),
                         [](const testing::TestParamInfo<WarningCase>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
}  // namespace gui
