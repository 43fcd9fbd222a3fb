// A target within the length Windows opens without the long-path prefix,
// whose temporary file's name is longer ("~u0" beside a one-letter name):
// the write stays within reach, and the check says what the run meets. Wine
// opens names of any length; the call table here refuses, as Windows does,
// a name of MAX_PATH characters or more that lacks the prefix.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "fault_fixture.h"
#include "os_faults.h"
#include "question_store/errors.h"
#include "question_store/update.h"
#include "question_store/win32_calls.h"
#include "test_support.h"

using namespace testing_support;

namespace {

class PathLimitCalls : public qs::Win32Calls {
 public:
  HANDLE CreateFileW(const wchar_t* name, DWORD access, DWORD share, DWORD disposition,
                     DWORD flags) override {
    if (TooLong(name)) return INVALID_HANDLE_VALUE;
    return real_.CreateFileW(name, access, share, disposition, flags);
  }
  BOOL MoveFileExW(const wchar_t* from, const wchar_t* to, DWORD flags) override {
    if (TooLong(from) || TooLong(to)) return FALSE;
    return real_.MoveFileExW(from, to, flags);
  }
  BOOL DeleteFileW(const wchar_t* name) override {
    return TooLong(name) ? FALSE : real_.DeleteFileW(name);
  }
  DWORD GetFileAttributesW(const wchar_t* name) override {
    return TooLong(name) ? INVALID_FILE_ATTRIBUTES : real_.GetFileAttributesW(name);
  }
  BOOL SetFileAttributesW(const wchar_t* name, DWORD attributes) override {
    return TooLong(name) ? FALSE : real_.SetFileAttributesW(name, attributes);
  }
  HANDLE FindFirstFileW(const wchar_t* pattern, WIN32_FIND_DATAW* found) override {
    if (TooLong(pattern)) return INVALID_HANDLE_VALUE;
    return real_.FindFirstFileW(pattern, found);
  }

 private:
  static bool TooLong(const wchar_t* name) {
    if (std::wcslen(name) < MAX_PATH || std::wcsncmp(name, L"\\\\?\\", 4) == 0) return false;
    SetLastError(ERROR_PATH_NOT_FOUND);
    return true;
  }
  qs::Win32Calls& real_ = qs::RealWin32Calls();
};

TEST(PathLimit, ShortTargetAtTheEdgeIsWrittenAndCheckedAlike) {
  ScratchFolder root;
  // The game folder so long that Kysymys\sub\a is MAX_PATH - 1 characters:
  // the index (shorter) is within reach too, the temporary file beside the
  // copy is not.
  const std::string entry = "subfolder12\\a";
  const size_t tail = std::string("Kysymys\\").size() + entry.size();
  const size_t pad = MAX_PATH - 1 - tail - root.path().size() - 1;
  ASSERT_GT(pad, 0u);
  ASSERT_LT(pad, 250u);
  const std::wstring folder = root.path() + std::wstring(pad, L'p') + L"\\";
  MakeFolder(folder);
  MakeFolder(folder + L"Kysymys");
  MakeFolder(folder + L"Kysymys\\subfolder12");
  MakeFolder(folder + L"subfolder12");
  WriteRaw(folder + L"Kysymys\\kysymys.lst", "old\r\n");
  WriteRaw(folder + L"update.pak", entry + "\r\n");
  WriteRaw(folder + L"subfolder12\\a", "A\n");
  ASSERT_EQ((folder + L"Kysymys\\subfolder12\\a").size(), size_t{MAX_PATH - 1});

  FileSystemOver<PathLimitCalls> limited(qs::MakeWin32FileSystem);
  const qs::ProgramPlace program = qs::ProgramAt(folder + L"update.exe");
  qs::LineList list;
  qs::ReadUpdateList(folder, list, limited);
  const qs::CheckReport report = qs::CheckUpdate(program, list, limited);
  std::string checked = "ok";
  try {
    if (report.failure) std::rethrow_exception(report.failure);
  } catch (const qs::Failure& e) {
    checked = e.what();
  }
  std::string ran = "ok";
  try {
    qs::RunUpdate(program, list, limited);
  } catch (const qs::Failure& e) {
    ran = e.what();
  }
  EXPECT_EQ(ran, "ok");
  EXPECT_EQ(checked, ran);
  EXPECT_EQ(ReadRaw(folder + L"Kysymys\\subfolder12\\a"), "A\r\n");
  EXPECT_EQ(ReadRaw(folder + L"Kysymys\\kysymys.lst"), "old\r\nsubfolder12\\a\r\n");
  EXPECT_EQ(ListFolder(folder + L"Kysymys\\subfolder12"), (std::vector<std::string>{"a"}));
}

}  // namespace
