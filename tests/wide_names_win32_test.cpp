// A game folder whose name the system's code page cannot hold: the folder
// the run is given reaches every call unchanged, and the folder a best-fit
// reading would give is never touched.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os_faults.h"
#include "question_store/update.h"
#include "question_store/win32_calls.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// The real calls, recording every name.
class NamingCalls : public qs::Win32Calls {
 public:
  // Every override notes the name before passing the call on, so a call that fails is recorded
  // too.
  HANDLE CreateFileW(const wchar_t* name, DWORD access, DWORD share, DWORD disposition,
                     DWORD flags) override {
    names.push_back(name);
    return real_.CreateFileW(name, access, share, disposition, flags);
  }
  BOOL MoveFileExW(const wchar_t* from, const wchar_t* to, DWORD flags) override {
    // A move can go astray at either end, so both names count.
    names.push_back(from);
    names.push_back(to);
    return real_.MoveFileExW(from, to, flags);
  }
  BOOL DeleteFileW(const wchar_t* name) override {
    names.push_back(name);
    return real_.DeleteFileW(name);
  }
  DWORD GetFileAttributesW(const wchar_t* name) override {
    names.push_back(name);
    return real_.GetFileAttributesW(name);
  }
  BOOL SetFileAttributesW(const wchar_t* name, DWORD attributes) override {
    names.push_back(name);
    return real_.SetFileAttributesW(name, attributes);
  }
  HANDLE FindFirstFileW(const wchar_t* pattern, WIN32_FIND_DATAW* found) override {
    names.push_back(pattern);
    return real_.FindFirstFileW(pattern, found);
  }
  std::vector<std::wstring> names;

 private:
  qs::Win32Calls& real_ = qs::RealWin32Calls();
};

// Lays out a game folder with one delivery: an index holding old.txt, and an update.pak listing
// one file whose name and content are both `marker`. The marker then tells which folder's delivery
// was installed. `folder` must end with the separator, since names are appended directly.
void Lay(const std::wstring& folder, const std::string& marker) {
  MakeFolder(folder + L"Kysymys");
  WriteRaw(folder + L"Kysymys\\kysymys.lst", "old.txt\r\n");
  WriteRaw(folder + L"update.pak", marker + "\r\n");
  WriteRaw(folder + qs::Widen(marker), marker);
}

TEST(WideNames, TheProgramsFolderReachesEveryCallUnchanged) {
  ScratchFolder dir;
  // Each name holds something a Western single-byte code page lacks: letters such as U+0141, a
  // character that takes two UTF-16 units, and a CJK character.
  for (const std::wstring name :
       {L"Pelit \u0141\u00F3d\u017A", L"Pelit \U0001F3AE", L"\u8868\u00E4"}) {
    SCOPED_TRACE(Shown(name));
    const std::wstring folder = dir.path() + name + L"\\";
    Lay(folder, "a.txt");
    // Where a best-fit reading of the name leads, a delivery of its own.
    const std::wstring lookalike = dir.path() + L"Pelit L\u00F3dz\\";
    Lay(lookalike, "b.txt");

    FileSystemOver<NamingCalls> fs(qs::MakeWin32FileSystem);
    qs::LineList list;
    qs::ReadUpdateList(folder, list, fs);
    qs::RunUpdate(qs::ProgramAt(folder + L"update.exe"), list, fs);

    EXPECT_EQ(ReadRaw(folder + L"Kysymys\\kysymys.lst"), "old.txt\r\na.txt\r\n");
    EXPECT_EQ(ReadRaw(folder + L"Kysymys\\a.txt"), "a.txt");
    EXPECT_FALSE(Exists(folder + L"a.txt"));
    EXPECT_FALSE(Exists(folder + L"update.pak"));
    // A run that strayed here would have added b.txt to this index and removed this update.pak.
    EXPECT_EQ(ReadRaw(lookalike + L"Kysymys\\kysymys.lst"), "old.txt\r\n");
    EXPECT_TRUE(Exists(lookalike + L"update.pak"));
    // Without this an empty record would pass the loop below with nothing checked.
    ASSERT_FALSE(fs.table().names.empty());
    // `folder` ends with a separator, so the prefix test also rejects a sibling whose name merely
    // begins the same way.
    for (const std::wstring& called : fs.table().names)
      EXPECT_EQ(called.compare(0, folder.size(), folder), 0) << Shown(called);
  }
}

}  // namespace
