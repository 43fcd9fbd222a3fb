// A folder of the game folder swapped for a junction to a folder elsewhere
// at any point of a run, between a look at it and its use (as a player who
// can write the game folder might time it): nothing the run does reaches
// the folder elsewhere, and nothing from there reaches the store. On the
// Windows layer only: it holds each folder it works in open so that
// Windows lets no one rename it meanwhile, which a native folder does not
// refuse.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "game_folder.h"
#include "os_faults.h"
#include "question_store/errors.h"
#include "question_store/win32_calls.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// The real calls, where `folder` is swapped for a junction to `elsewhere`
// at the nth call that names it or a path in it (or at the first call
// after that, once Windows would let it be renamed): from then on every
// name in it leads to `elsewhere`. As on Windows, a folder cannot be
// renamed while a handle to it without delete sharing, or to anything
// below it, is open.
class LinkSwappingCalls : public qs::Win32Calls {
 public:
  LinkSwappingCalls(std::wstring folder, std::wstring elsewhere, int nth)
      : folder_(std::move(folder)), elsewhere_(std::move(elsewhere)), nth_(nth) {}
  HANDLE CreateFileW(const wchar_t* name, DWORD access, DWORD share, DWORD disposition,
                     DWORD flags) override {
    const HANDLE h = real_.CreateFileW(Led(name).c_str(), access, share, disposition, flags);
    if (h != INVALID_HANDLE_VALUE) open_[h] = {name, share};
    return h;
  }
  BOOL CloseHandle(HANDLE h) override {
    open_.erase(h);
    return real_.CloseHandle(h);
  }
  BOOL MoveFileExW(const wchar_t* from, const wchar_t* to, DWORD flags) override {
    const std::wstring f = Led(from);
    return real_.MoveFileExW(f.c_str(), Led(to).c_str(), flags);
  }
  BOOL DeleteFileW(const wchar_t* name) override { return real_.DeleteFileW(Led(name).c_str()); }
  DWORD GetFileAttributesW(const wchar_t* name) override {
    return real_.GetFileAttributesW(Led(name).c_str());
  }
  BOOL SetFileAttributesW(const wchar_t* name, DWORD attributes) override {
    return real_.SetFileAttributesW(Led(name).c_str(), attributes);
  }
  HANDLE FindFirstFileW(const wchar_t* pattern, WIN32_FIND_DATAW* found) override {
    return real_.FindFirstFileW(Led(pattern).c_str(), found);
  }

  bool swapped = false;

 private:
  struct Open {
    std::wstring name;
    DWORD share;
  };

  // 0: `name` is `folder_`; 1: a path below it; -1: neither.
  int Within(const std::wstring& name) const {
    if (name.size() < folder_.size() ||
        _wcsnicmp(name.c_str(), folder_.c_str(), folder_.size()) != 0)
      return -1;
    const std::wstring rest = name.substr(folder_.size());
    if (rest.find_first_not_of(L"\\") == std::wstring::npos) return 0;
    return rest[0] == L'\\' ? 1 : -1;
  }

  // True when Windows would refuse to rename the folder now.
  bool Held() const {
    for (const auto& [h, o] : open_) {
      const int w = Within(o.name);
      if (w == 1 || (w == 0 && !(o.share & FILE_SHARE_DELETE))) return true;
    }
    return false;
  }

  // Where `name` leads now; a name in the folder is counted, and the folder
  // swapped from the nth on, once nothing holds it.
  std::wstring Led(const wchar_t* name) {
    const std::wstring n = name;
    if (Within(n) < 0) return n;
    if (!swapped && ++seen_ >= nth_ && !Held()) swapped = true;
    return swapped ? elsewhere_ + n.substr(folder_.size()) : n;
  }

  std::wstring folder_;
  std::wstring elsewhere_;
  int nth_;
  int seen_ = 0;
  std::map<HANDLE, Open> open_;
  qs::Win32Calls& real_ = qs::RealWin32Calls();
};

struct SwapCase {
  const char* name;
  std::map<std::string, std::string> files;  // the game folder before the run
  const char* swapped;                       // the folder a link takes the place of
};

const SwapCase kSwapCases[] = {
    {"QuestionSubfolderTheCopyGoesTo",
     {{"update.pak", "sub\\x.txt\r\n"},
      {"sub\\", ""},
      {"sub\\x.txt", "delivered x"},
      {"Kysymys\\sub\\", ""},
      {"Kysymys\\kysymys.lst", "old.txt\r\n"}},
     "Kysymys\\sub"},
    {"SourceFolderReadAndEmptied",
     {{"update.pak", "pkg\\victim.txt\r\n"},
      {"pkg\\", ""},
      {"pkg\\victim.txt", "delivered victim"},
      {"Kysymys\\pkg\\", ""},
      {"Kysymys\\kysymys.lst", "old.txt\r\n"}},
     "pkg"},
    {"QuestionFolder",
     {{"update.pak", "x.txt\r\n"},
      {"x.txt", "delivered x"},
      {"Kysymys\\kysymys.lst", "old.txt\r\n"}},
     "Kysymys"},
};

// What lies elsewhere: files of the names the run would read, write or
// delete through the link.
const std::map<std::string, std::string> kElsewhere = {
    {"x.txt", "elsewhere x"},
    {"victim.txt", "elsewhere victim"},
    {"kysymys.lst", "elsewhere index\r\n"},
    {"keep.txt", "elsewhere keep"},
    {"~u0", "elsewhere, named as a leftover"},
    {"~k0", "elsewhere, named as a kept copy"},
};

TEST(LinkSwappedIn, AtAnyCallLeavesElsewhereAsItWas) {
  for (const SwapCase& c : kSwapCases) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(c.name) + ": swapped before call " + std::to_string(n));
      GameFolder game;
      game.Lay(c.files);
      ScratchFolder elsewhere;
      for (const auto& [name, bytes] : kElsewhere)
        WriteRaw(elsewhere.path() + qs::Widen(name), bytes);
      game.Start();
      std::wstring link = game.Path(c.swapped);
      std::wstring target = elsewhere.path();
      target.pop_back();
      FileSystemOver<LinkSwappingCalls> swapping(qs::MakeWin32FileSystem, link, target, n);
      std::string failure;
      try {
        game.Run(swapping);
      } catch (const qs::Failure& e) {
        failure = e.what();
      }
      if (!swapping.table().swapped) {
        EXPECT_EQ(failure, "");
        break;
      }
      EXPECT_EQ(ReadTree(elsewhere.path()), kElsewhere) << "run ended with \"" << failure << "\"";
      for (const auto& [name, bytes] : ReadTree(game.folder()))
        EXPECT_EQ(bytes.find("elsewhere"), std::string::npos) << name << " holds " << bytes;
    }
  }
}

}  // namespace
