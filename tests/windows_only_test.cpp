// What only Windows shows: files held open by another process.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "failure_matchers.h"
#include "game_folder.h"
#include "question_store/errors.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// Another process that holds `path` open until the object goes.
class Holder {
 public:
  // Starts this test program again with --hold, the path, the mode and the name of a ready file,
  // and returns only once that ready file has appeared and been deleted. A test can therefore
  // count on the file being held from its next line on.
  Holder(const std::wstring& path, const char* mode) {
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    const std::wstring ready = path + L".held";
    // The paths are quoted because they may contain spaces. The string is not const:
    // CreateProcessW may write into its command line buffer.
    std::wstring cmd = std::wstring(L"\"") + exe + L"\" --hold \"" + path + L"\" " +
                       qs::Widen(mode) + L" \"" + ready + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi_))
      throw std::runtime_error("cannot start the holder");
    // The holder writes `ready` once it holds the file; it is gone again
    // only when the holder has closed it.
    bool held = false;
    // 500 tries with a 10 ms sleep give the holder about five seconds. A successful delete is both
    // the signal and the clean-up, so no .held file is left to show up in the folder listings the
    // tests compare.
    for (int i = 0; i < 500 && !held; ++i) {
      held = DeleteFileW(ready.c_str()) != 0;
      if (!held) Sleep(10);
    }
    if (!held) throw std::runtime_error("the holder did not open " + Shown(path));
  }
  ~Holder() {
    TerminateProcess(pi_.hProcess, 0);
    // TerminateProcess only starts the end. The holder's handles are closed as it exits, so
    // without this wait the file could still be held when the test goes on to use it.
    WaitForSingleObject(pi_.hProcess, INFINITE);
    CloseHandle(pi_.hProcess);
    CloseHandle(pi_.hThread);
  }

 private:
  PROCESS_INFORMATION pi_{};
};

TEST(Sharing, FileHeldForWritingCannotBeRead) {
  ScratchFolder dir;
  const std::wstring path = dir.path() + L"held.txt";
  WriteRaw(path, "a\r\n");
  Holder holder(path, "write");
  qs::LineText text;
  EXPECT_TRUE(Fails<qs::ReadFailed>([&] { text.LoadFromFile(path, RealFiles()); },
                                    L"Cannot open file " + path));
  qs::LineList list;
  EXPECT_TRUE(Fails<qs::ReadFailed>([&] { list.LoadFromFile(path, RealFiles()); },
                                    L"Cannot open file " + path));
}

TEST(Sharing, FileHeldForReadingCanBeReadNotWritten) {
  ScratchFolder dir;
  const std::wstring path = dir.path() + L"held.txt";
  WriteRaw(path, "a\r\n");
  Holder holder(path, "read");
  qs::LineText text;
  text.LoadFromFile(path, RealFiles());
  EXPECT_EQ(text.Text(), "a\r\n");
  EXPECT_TRUE(Fails<qs::CreateFailed>([&] { text.SaveToFile(path, RealFiles()); },
                                      L"Cannot create file " + path));
  EXPECT_EQ(ReadRaw(path), "a\r\n");
  // The failed save leaves no temporary file beside the target.
  EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"held.txt"});
}

TEST(Sharing, IndexHeldOpenStopsTheRunBeforeAnyCopy) {
  GameFolder game;
  game.Put("Kysymys\\kysymys.lst", "a\r\n");
  game.Put("update.pak", "b\r\n");
  game.Put("b", "2");
  game.Start();
  const auto before = game.Snapshot();
  {
    Holder holder(game.Path("Kysymys\\kysymys.lst"), "write");
    EXPECT_TRUE(Fails<qs::ReadFailed>([&] { game.Run(); },
                                      L"Cannot open file " + game.Path("Kysymys\\kysymys.lst")));
    EXPECT_EQ(game.Snapshot(), before);
  }
  // Held for reading only: the read works, the write back does not.
  {
    Holder holder(game.Path("Kysymys\\kysymys.lst"), "read");
    EXPECT_TRUE(Fails<qs::CreateFailed>(
        [&] { game.Run(); }, L"Cannot create file " + game.Path("Kysymys\\kysymys.lst")));
    EXPECT_EQ(game.Snapshot(), before);
  }
  // With the holder gone the same folder updates normally: the two failed runs left the index and
  // the delivery as they were, so b is added once.
  game.Run();
  EXPECT_EQ(game.Get("Kysymys\\kysymys.lst"), "a\r\nb\r\n");
}

TEST(Sharing, DestinationHeldOpenIsNotReplaced) {
  GameFolder game;
  game.Put("update.pak", "b\r\n");
  game.Put("b", "2");
  game.Put("Kysymys\\b", "old");
  game.Start();
  Holder holder(game.Path("Kysymys\\b"), "exclusive");
  EXPECT_TRUE(Fails<qs::CreateFailed>([&] { game.Run(); },
                                      L"Cannot create file " + game.Path("Kysymys\\b")));
  EXPECT_TRUE(game.Has("b"));
  EXPECT_TRUE(game.Has("update.pak"));
}

TEST(Attributes, HiddenIndexCountsAsPresent) {
  GameFolder game;
  game.Put("Kysymys\\kysymys.lst", "a\r\n");
  SetFileAttributesW(game.Path("Kysymys\\kysymys.lst").c_str(), FILE_ATTRIBUTE_HIDDEN);
  game.Put("update.pak", "b\r\n");
  game.Put("b", "2");
  game.Start();
  game.Run();
  // An index taken as missing would have been started afresh and would lack the line a.
  EXPECT_EQ(game.Get("Kysymys\\kysymys.lst"), "a\r\nb\r\n");
  // The new index takes the old one's attributes.
  EXPECT_TRUE(GetFileAttributesW(game.Path("Kysymys\\kysymys.lst").c_str()) &
              FILE_ATTRIBUTE_HIDDEN);
}

}  // namespace

namespace {

// A target whose full path is one short of the classic path limit can be
// written: the temporary name beside it ("~u0") is shorter than its own.
TEST(PathLimit, TargetNearTheLimitCanBeReplaced) {
  ScratchFolder dir;
  const std::string name = "kysymys.lst";
  // MAX_PATH is 260 and counts the terminating null, so the longest path has 259 characters. Less
  // the 11 of kysymys.lst, the folder must come to 248, its last separator included.
  const size_t folder_size = MAX_PATH - 1 - name.size();
  std::wstring folder = dir.path();
  while (folder.size() < folder_size) {
    size_t segment = std::min<size_t>(folder_size - folder.size() - 1, 30);
    // A remainder of 1 would leave room for a separator but no letter. With 32 left, a segment of
    // 30 would use 31 and leave 1, so 29 is taken and the last folder is one letter plus its
    // separator.
    if (folder_size - folder.size() - (segment + 1) == 1) --segment;
    folder += std::wstring(segment, L'd') + L"\\";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << Shown(folder);
  }
  const std::wstring target = folder + qs::Widen(name);
  ASSERT_EQ(target.size(), static_cast<size_t>(MAX_PATH - 1));
  qs::LineText text;
  text.SetBytes("first");
  text.SaveToFile(target, RealFiles());  // a new file
  text.SetBytes("second");
  text.SaveToFile(target, RealFiles());  // over an existing one
  EXPECT_EQ(ReadRaw(target), "second");
}

}  // namespace
