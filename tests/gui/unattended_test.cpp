// "/S": the update without any window. Each case runs the same delivery once
// with "/S" and once through the button: both leave the same files, the log
// line and standard error carry the failure box's text, and no window of the
// "/S" process becomes visible while it runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "program_fixture.h"
#include "startup_script_example.h"
#include "ui_driver.h"
#include "unattended_run.h"

namespace gui {
namespace {

using Files = std::map<std::wstring, std::string>;  // relative name -> bytes

// Every file under `folder` but update.exe, with its bytes.
void Collect(const std::wstring& folder, const std::wstring& prefix, Files* files) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + prefix + L"*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      Collect(folder, prefix + name + L"\\", files);
    } else if (prefix + name != L"update.exe") {
      (*files)[prefix + name] = ui::ReadFileBytes(folder + prefix + name).value_or("(unreadable)");
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

Files Snapshot(const GameFolder& game) {
  Files files;
  Collect(game.Path(), L"", &files);
  return files;
}

std::string Show(const Files& files) {
  std::string text;
  for (const auto& [name, bytes] : files) {
    std::string n(name.begin(), name.end());  // the names here are ASCII
    text += n + " (" + std::to_string(bytes.size()) + " bytes)";
    if (bytes.size() < 80) text += ": \"" + bytes + "\"";
    text += "\n";
  }
  return text;
}

bool LooksLikeLocalTime(const std::string& time) {
  const std::string form = "dddd-dd-dd dd:dd:dd";
  if (time.size() != form.size()) return false;
  for (size_t i = 0; i < form.size(); ++i) {
    if (form[i] == 'd' ? !isdigit(static_cast<unsigned char>(time[i])) : time[i] != form[i])
      return false;
  }
  return true;
}

const std::string kBig = [] {
  std::string big;
  for (int i = 0; i < 400 * 1024; ++i) big += "x\n";  // 800 KiB; its copy, with CR LF, 1.2 MiB
  return big;
}();

enum class Setting { kPlain, kReadOnlyIndex, kSmallDisk };

struct Case {
  const char* name;
  Setting setting;
  Files before;
  long status;
  const char* result;    // the log's result field
  std::wstring message;  // as the failure box shows it; "@" is the game folder
  Files after;
  std::wstring logged;  // the log's message field when it differs from `message`
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::wstring InFolder(const std::wstring& message, const GameFolder& game) {
  std::wstring text = message;
  size_t at = text.find(L'@');
  if (at != std::wstring::npos) text.replace(at, 1, game.Path());
  return text;
}

const Case kCases[] = {
    {"WithIndex",
     Setting::kPlain,
     {{L"Kysymys\\kysymys.lst", "old.txt\r\nb.txt\r\n"},
      {L"update.pak", "a.txt\r\nb.txt\nc.txt"},
      {L"a.txt", "x\ny"},
      {L"b.txt", "one\rtwo\r"},
      {L"c.txt", ""}},
     0,
     "0 done",
     L"",
     {{L"Kysymys\\kysymys.lst", "old.txt\r\nb.txt\r\na.txt\r\nc.txt\r\n"},
      {L"Kysymys\\a.txt", "x\r\ny"},
      {L"Kysymys\\b.txt", "one\r\ntwo\r\n"},
      {L"Kysymys\\c.txt", ""}}},
    {"WithoutIndex",
     Setting::kPlain,
     {{L"update.pak", "a.txt\r\nb.txt\r\n"}, {L"a.txt", "A"}, {L"b.txt", "B\n"}},
     0,
     "0 done",
     L"",
     {{L"Kysymys\\kysymys.lst", "a.txt\r\nb.txt\r\n"},
      {L"Kysymys\\a.txt", "A"},
      {L"Kysymys\\b.txt", "B\r\n"}}},
    {"MissingUpdateList",
     Setting::kPlain,
     {{L"Kysymys\\kysymys.lst", "old.txt\r\n"}, {L"a.txt", "A"}},
     2,
     "2 update list not read",
     L"Cannot open file @update.pak.",
     {{L"Kysymys\\kysymys.lst", "old.txt\r\n"}, {L"a.txt", "A"}}},
    {"EmptyUpdateList",
     Setting::kPlain,
     {{L"update.pak", ""}},
     3,
     "3 update failed",
     L"List index out of bounds (0)",
     {{L"update.pak", ""}, {L"Kysymys\\kysymys.lst", ""}}},
    {"RefusedEntry",
     Setting::kPlain,
     {{L"Kysymys\\kysymys.lst", "old.txt\r\n"},
      {L"update.pak", "a.txt\r\n..\\evil.txt\r\n"},
      {L"a.txt", "A"}},
     3,
     "3 update failed",
     L"Refused file name in update.pak (outside the game folder or a device): ..\\evil.txt.",
     {{L"Kysymys\\kysymys.lst", "old.txt\r\n"},
      {L"update.pak", "a.txt\r\n..\\evil.txt\r\n"},
      {L"a.txt", "A"}}},
    // Tab, CR and LF would split the log line; "<" is escaped so that each
    // "<" starts an escape. (An entry holds no CR or LF: they end it.)
    {"EntryWithTabAndAngleBrackets",
     Setting::kPlain,
     {{L"Kysymys\\kysymys.lst", "old.txt\r\n"}, {L"update.pak", "a\t<b>.txt\r\n"}},
     3,
     "3 update failed",
     L"Cannot open file @a\t<b>.txt.",
     {{L"Kysymys\\kysymys.lst", "old.txt\r\na\t<b>.txt\r\n"}, {L"update.pak", "a\t<b>.txt\r\n"}},
     L"Cannot open file @a<TAB><LT>b>.txt."},
    {"ReadOnlyIndex",
     Setting::kReadOnlyIndex,
     {{L"Kysymys\\kysymys.lst", "old.txt\r\n"}, {L"update.pak", "a.txt\r\n"}, {L"a.txt", "A"}},
     3,
     "3 update failed",
     L"Cannot create file @Kysymys\\kysymys.lst.",
     {{L"Kysymys\\kysymys.lst", "old.txt\r\n"}, {L"update.pak", "a.txt\r\n"}, {L"a.txt", "A"}}},
    {"FullDisk",
     Setting::kSmallDisk,
     {{L"Kysymys\\kysymys.lst", "old.txt\r\n"}, {L"update.pak", "big.txt\r\n"}, {L"big.txt", kBig}},
     3,
     "3 update failed",
     L"Stream write error.",
     {{L"Kysymys\\kysymys.lst", "old.txt\r\nbig.txt\r\n"},
      {L"update.pak", "big.txt\r\n"},
      {L"big.txt", kBig}}},
};

class Unattended : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    const Case& c = GetParam();
    if (c.setting == Setting::kReadOnlyIndex && !ReadOnlyHolds()) {
      GTEST_SKIP()
          << "read-only files are writable for this user (root); run as an unprivileged user";
    }
    if (c.setting == Setting::kSmallDisk) {
      base_ = SmallDisk();
      if (base_.empty()) GTEST_SKIP() << "no small disk given in UPDATE_SMALL_DISK";
    }
  }

  // A fresh game folder with the case's files.
  std::unique_ptr<GameFolder> Lay() const {
    auto game = std::make_unique<GameFolder>(base_);
    for (const auto& [name, bytes] : GetParam().before) game->Put(name, bytes);
    if (GetParam().setting == Setting::kReadOnlyIndex) {
      SetFileAttributesW((game->Path() + L"Kysymys\\kysymys.lst").c_str(), FILE_ATTRIBUTE_READONLY);
    }
    return game;
  }

  std::wstring base_;
};

TEST_P(Unattended, LeavesWhatTheButtonLeavesLogsTheBoxTextAndShowsNoWindow) {
  const Case& c = GetParam();
  {
    auto game = Lay();
    ui::TempFolder logs(L"loki ö");
    const std::wstring log = logs.Path() + L"update log.txt";
    const std::string earlier = "an earlier run\r\n";
    ui::WriteFileBytes(log, earlier);

    Ended ended = RunProgram(*game, L"/S \"/LOG=" + log + L"\"", logs.Path());
    EXPECT_EQ(ended.status, c.status);
    EXPECT_EQ(ended.windows, std::vector<std::wstring>{}) << "visible windows while it ran";
    EXPECT_EQ(Show(Snapshot(*game)), Show(c.after));
    EXPECT_EQ(FromAnsi(ended.standard_error),
              c.message.empty() ? L"" : InFolder(c.message, *game) + L"\r\n");

    std::vector<LogLine> lines = NewLines(ui::ReadFileBytes(log).value_or(""), earlier);
    ASSERT_EQ(lines.size(), 1u) << "one line a run";
    EXPECT_TRUE(LooksLikeLocalTime(lines[0].time)) << lines[0].time;
    EXPECT_EQ(FromAnsi(lines[0].folder), game->Path());
    EXPECT_EQ(lines[0].result, c.result);
    EXPECT_EQ(FromAnsi(lines[0].message), InFolder(c.logged.empty() ? c.message : c.logged, *game));
  }

  // The same delivery through the window: the same files, and the box shows
  // the logged text.
  auto game = Lay();
  Program program(*game);
  std::wstring box_text;
  if (c.status == 2) {
    box_text = program.TakeFailureBox().text;
    ASSERT_NE(program.WaitReady(), nullptr);
  } else {
    ASSERT_NE(program.WaitReady(), nullptr);
    ui::Click(program.UpdateButton());
    if (c.status == 0) {
      ASSERT_TRUE(program.WaitDone());
    } else {
      box_text = program.TakeFailureBox().text;
    }
  }
  EXPECT_EQ(box_text, InFolder(c.message, *game));
  EXPECT_EQ(Show(Snapshot(*game)), Show(c.after));
  EXPECT_FALSE(VisibleWindows(program.process().Id()).empty())
      << "the window watch sees the program's window";
}

INSTANTIATE_TEST_SUITE_P(Cases, Unattended, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& p) {
                           return std::string(p.param.name);
                         });

// The switches in other forms, and the log where it cannot be written.
struct SwitchCase {
  const char* name;
  std::wstring arguments;  // "@" is the log folder
  bool runs;               // false: the window opens as without any switch
  std::wstring log_name;   // where the line lands in the log folder; empty: nowhere
};

void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

const SwitchCase kSwitchCases[] = {
    // A relative log name is taken from the current folder, here the log folder.
    {"LowerCaseDashesAndAnIgnoredWord", L"-s keep -log=run.log", true, L"run.log"},
    {"MixedCaseAfterAnIgnoredSwitch", L"/X /Log=\"@run log.txt\" /s", true, L"run log.txt"},
    {"LogThatCannotBeWrittenKeepsTheStatus", L"/S \"/LOG=@no such folder\\run.log\"", true, L""},
    {"LogWithoutSilentIsIgnored", L"/LOG=run.log", false, L""},
};

class Switches : public testing::TestWithParam<SwitchCase> {};

TEST_P(Switches, AreReadInAnyCaseWithSlashOrDash) {
  const SwitchCase& c = GetParam();
  GameFolder game;
  game.Put(L"update.pak", "a.txt\r\n");
  game.Put(L"a.txt", "A");
  ui::TempFolder logs(L"loki ö");
  std::wstring arguments = c.arguments;
  if (size_t at = arguments.find(L'@'); at != std::wstring::npos)
    arguments.replace(at, 1, logs.Path());

  // Without "/S" the window opens; closing it ends the program.
  Ended ended = RunProgram(game, arguments, logs.Path(), [](HANDLE, DWORD pid, DWORD) {
    for (HWND h : VisibleWindows(pid)) {
      if (ui::ClassOf(h) == L"TForm1") PostMessageW(h, WM_CLOSE, 0, 0);
    }
  });
  EXPECT_EQ(ended.status, 0);
  if (c.runs) {
    EXPECT_EQ(ended.windows, std::vector<std::wstring>{}) << "visible windows while it ran";
    EXPECT_EQ(Show(Snapshot(game)),
              Show({{L"Kysymys\\kysymys.lst", "a.txt\r\n"}, {L"Kysymys\\a.txt", "A"}}));
  } else {
    EXPECT_FALSE(ended.windows.empty()) << "the window opened";
    EXPECT_EQ(Show(Snapshot(game)), Show({{L"update.pak", "a.txt\r\n"}, {L"a.txt", "A"}}));
  }
  Files log_folder;
  Collect(logs.Path(), L"", &log_folder);
  if (c.log_name.empty()) {
    EXPECT_TRUE(log_folder.empty()) << "no log was written";
  } else {
    ASSERT_EQ(log_folder.size(), 1u);
    ASSERT_EQ(log_folder.begin()->first, c.log_name);
    std::vector<LogLine> lines = NewLines(log_folder.begin()->second, "");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].result, "0 done");
    EXPECT_EQ(lines[0].message, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, Switches, testing::ValuesIn(kSwitchCases),
                         [](const testing::TestParamInfo<SwitchCase>& p) {
                           return std::string(p.param.name);
                         });

// The same file by its short (8.3) names; empty when the volume gives none.
std::wstring ShortForm(const std::wstring& path) {
  wchar_t buffer[MAX_PATH * 2];
  const DWORD n = GetShortPathNameW(path.c_str(), buffer, MAX_PATH * 2);
  if (n == 0 || n >= MAX_PATH * 2 || path == buffer) return L"";
  return buffer;
}

// The same file through the drive that Wine maps to the Unix root; empty
// when there is none (and on Windows).
std::wstring UnixRootForm(const std::wstring& path) {
  using UnixName = char*(CDECL*)(const wchar_t*);
  const FARPROC found =
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
  if (found == nullptr) return L"";
  char* unix_name = reinterpret_cast<UnixName>(reinterpret_cast<void*>(found))(path.c_str());
  if (unix_name == nullptr) return L"";
  std::wstring form = L"Z:";
  const int n = MultiByteToWideChar(CP_UTF8, 0, unix_name, -1, nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, unix_name, -1, wide.data(), n);
  HeapFree(GetProcessHeap(), 0, unix_name);
  wide.resize(wcslen(wide.c_str()));
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  form += wide;
  return ui::FileExists(form) && form != path ? form : L"";
}

// The same path with every letter in upper case, "ä" too.
std::wstring UpperCaseForm(const std::wstring& path) {
  std::wstring upper = path;
  CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
  return upper;
}

// "/LOG" naming the store, the delivery or the program.
struct RefusedLogCase {
  const char* name;
  bool with_list;    // false: no update.pak
  std::wstring log;  // "@" is the game folder, also the current folder of the run
  std::wstring (*other_form)(const std::wstring& path);  // the log in that form, when given
  const char* reason;
  std::wstring shown;  // the path the message shows; "@" is the game folder; empty: the log
};

void PrintTo(const RefusedLogCase& c, std::ostream* os) { *os << c.name; }

const RefusedLogCase kRefusedLogCases[] = {
    {"IndexByRelativeName", true, L"Kysymys\\kysymys.lst", nullptr,
     "the question folder or a file inside it", L"@Kysymys\\kysymys.lst"},
    {"IndexInOtherCaseWithDotsSlashesAndTrailingBlanks", true,
     L".\\kysymys/..\\KYSYMYS\\\\Kysymys.LST. .", nullptr,
     "the question folder or a file inside it", L"@KYSYMYS\\Kysymys.LST"},
    {"StreamOfTheIndex", true, L"@Kysymys\\kysymys.lst::$DATA", nullptr,
     "the question folder or a file inside it", L"@Kysymys\\kysymys.lst::$DATA"},
    {"NewFileInTheQuestionFolder", true, L"@Kysymys\\run.log", nullptr,
     "the question folder or a file inside it", L"@Kysymys\\run.log"},
    {"IndexInUpperCaseBeyondAscii", true, L"@Kysymys\\kysymys.lst", UpperCaseForm,
     "the question folder or a file inside it", L""},
    {"IndexByShortNames", true, L"@Kysymys\\kysymys.lst", ShortForm,
     "the question folder or a file inside it", L""},
    {"IndexThroughAnotherDrive", true, L"@Kysymys\\kysymys.lst", UnixRootForm,
     "the question folder or a file inside it", L""},
    {"UpdateList", true, L"update.pak", nullptr, "the update list", L"@update.pak"},
    {"MissingUpdateList", false, L"Update.Pak.", nullptr, "the update list", L"@Update.Pak"},
    {"Program", true, L"UPDATE.EXE", nullptr, "the update program itself", L"@UPDATE.EXE"},
    {"FileTheListNames", true, L"sub/B.TXT", nullptr, "a file the update list names",
     L"@sub\\B.TXT"},
};

class RefusedLog : public testing::TestWithParam<RefusedLogCase> {};

TEST_P(RefusedLog, RunsNothingWritesNothingAndSaysWhy) {
  const RefusedLogCase& c = GetParam();
  GameFolder game;
  // An index without a final line break: a line appended to it would glue
  // itself to the last name.
  game.Put(L"Kysymys\\kysymys.lst", "old.txt\r\nlast.txt");
  if (c.with_list) game.Put(L"update.pak", "a.txt\r\nsub\\b.txt\r\n");
  game.Put(L"a.txt", "A");
  CreateDirectoryW((game.Path() + L"sub").c_str(), nullptr);
  game.Put(L"sub\\b.txt", "B");
  std::wstring log = InFolder(c.log, game);
  if (c.other_form != nullptr) {
    log = c.other_form(log);
    if (log.empty()) GTEST_SKIP() << "this system gives no such form of the path";
  }
  const Files before = Snapshot(game);

  Ended ended = RunProgram(game, L"/S \"/LOG=" + log + L"\"", game.Path());
  EXPECT_EQ(ended.status, 5);
  EXPECT_EQ(ended.windows, std::vector<std::wstring>{}) << "visible windows while it ran";
  EXPECT_EQ(Show(Snapshot(game)), Show(before))
      << "the log: " << std::string(log.begin(), log.end());
  const std::wstring shown = c.shown.empty() ? log : InFolder(c.shown, game);
  EXPECT_EQ(FromAnsi(ended.standard_error),
            L"Refused log file (" + FromAnsi(c.reason) + L"): " + shown + L".\r\n");
}

INSTANTIATE_TEST_SUITE_P(Forms, RefusedLog, testing::ValuesIn(kRefusedLogCases),
                         [](const testing::TestParamInfo<RefusedLogCase>& p) {
                           return std::string(p.param.name);
                         });

// "/LOG" naming the store, the delivery or the program by another name than
// any spelling of its path: a link, a second drive letter. Each setting makes
// that name in `elsewhere` and gives the log's path; empty when this system
// cannot make it.
struct LinkedLogCase {
  const char* name;
  bool with_list;
  std::wstring (*make)(const GameFolder& game, const std::wstring& elsewhere);
  const char* reason;
  const wchar_t* switches = L"/S";
};

void PrintTo(const LinkedLogCase& c, std::ostream* os) { *os << c.name; }

std::wstring HardLinkToIndex(const GameFolder& game, const std::wstring& elsewhere) {
  const std::wstring link = elsewhere + L"run.log";
  return CreateHardLinkW(link.c_str(), (game.Path() + L"Kysymys\\kysymys.lst").c_str(), nullptr)
             ? link
             : L"";
}

std::wstring HardLinkToASource(const GameFolder& game, const std::wstring& elsewhere) {
  const std::wstring link = elsewhere + L"run.log";
  return CreateHardLinkW(link.c_str(), (game.Path() + L"a.txt").c_str(), nullptr) ? link : L"";
}

// Question files that no entry names, known by no list of the program's:
// one in the question folder, one below it.
std::wstring HardLinkToAQuestionFile(const GameFolder& game, const std::wstring& elsewhere) {
  const std::wstring link = elsewhere + L"run.log";
  return CreateHardLinkW(link.c_str(), (game.Path() + L"Kysymys\\old.txt").c_str(), nullptr) ? link
                                                                                             : L"";
}

std::wstring HardLinkToAQuestionFileBelow(const GameFolder& game, const std::wstring& elsewhere) {
  const std::wstring link = elsewhere + L"run.log";
  return CreateHardLinkW(link.c_str(), (game.Path() + L"Kysymys\\vanhat\\older.txt").c_str(),
                         nullptr)
             ? link
             : L"";
}

// The hard link by the drive that Wine maps to the Unix root.
std::wstring HardLinkToIndexOnAnotherDrive(const GameFolder& game, const std::wstring& elsewhere) {
  const std::wstring link = HardLinkToIndex(game, elsewhere);
  return link.empty() ? link : UnixRootForm(link);
}

// No list: a file of the game folder may be part of a delivery, by any name.
std::wstring DeliveryFileWithoutList(const GameFolder&, const std::wstring&) { return L"a.txt"; }
std::wstring NewFileWithoutList(const GameFolder&, const std::wstring&) { return L"new.log"; }

const LinkedLogCase kLinkedLogCases[] = {
    {"HardLinkToTheIndex", true, HardLinkToIndex, "the question folder or a file inside it"},
    {"HardLinkToAFileTheListNames", true, HardLinkToASource, "a file the update list names"},
    {"HardLinkToTheIndexThroughAnotherDrive", true, HardLinkToIndexOnAnotherDrive,
     "the question folder or a file inside it"},
    {"DeliveryFileWhileTheListCannotBeRead", false, DeliveryFileWithoutList,
     "the game folder, while the update list cannot be read"},
    {"NewFileInTheGameFolderWhileTheListCannotBeRead", false, NewFileWithoutList,
     "the game folder, while the update list cannot be read"},
    {"HardLinkToAQuestionFileNoEntryNames", true, HardLinkToAQuestionFile,
     "the question folder or a file inside it"},
    {"HardLinkToAQuestionFileNoEntryNamesUnderCheck", true, HardLinkToAQuestionFile,
     "the question folder or a file inside it", L"/CHECK"},
    {"HardLinkToAQuestionFileBelowTheQuestionFolder", true, HardLinkToAQuestionFileBelow,
     "the question folder or a file inside it"},
};

class RefusedLinkedLog : public testing::TestWithParam<LinkedLogCase> {};

TEST_P(RefusedLinkedLog, IsKnownByWhatItIsAndNothingIsWritten) {
  const LinkedLogCase& c = GetParam();
  GameFolder game;
  ui::TempFolder elsewhere(L"elsewhere");
  // An index without a final line break: a line appended to it would glue
  // itself to the last name.
  game.Put(L"Kysymys\\kysymys.lst", "old.txt\r\nlast.txt");
  game.Put(L"Kysymys\\old.txt", "Old question?\r\n");
  CreateDirectoryW((game.Path() + L"Kysymys\\vanhat").c_str(), nullptr);
  game.Put(L"Kysymys\\vanhat\\older.txt", "Older question?\r\n");
  if (c.with_list) game.Put(L"update.pak", "a.txt\r\n");
  game.Put(L"a.txt", "A");
  const std::wstring log = c.make(game, elsewhere.Path());
  if (log.empty()) GTEST_SKIP() << "this system cannot make that name";
  const Files before = Snapshot(game);
  const std::optional<std::string> store_before =
      ui::ReadFileBytes(game.Path() + L"Kysymys\\kysymys.lst");

  Ended ended = RunProgram(game, std::wstring(c.switches) + L" \"/LOG=" + log + L"\"", game.Path());
  EXPECT_EQ(ended.status, 5);
  EXPECT_EQ(Show(Snapshot(game)), Show(before));
  EXPECT_EQ(ui::ReadFileBytes(game.Path() + L"Kysymys\\kysymys.lst"), store_before);
  const std::wstring prefix = L"Refused log file (" + FromAnsi(c.reason) + L"): ";
  const std::wstring said = FromAnsi(ended.standard_error);
  EXPECT_EQ(said.substr(0, prefix.size()), prefix) << std::string(said.begin(), said.end());
}

INSTANTIATE_TEST_SUITE_P(Names, RefusedLinkedLog, testing::ValuesIn(kLinkedLogCases),
                         [](const testing::TestParamInfo<LinkedLogCase>& p) {
                           return std::string(p.param.name);
                         });

// Links that only the test command can make under Wine (UPDATE_LINKS):
// symbolic links to the index of "plain" and to a question file there that
// no entry names, and "linked", whose question folder is a link to "store".
struct UnixLinkCase {
  const char* name;
  const wchar_t* folder;  // the game folder under UPDATE_LINKS
  const wchar_t* log;     // "@" is UPDATE_LINKS; else relative to the game folder
  const wchar_t* switches = L"/S";
};

void PrintTo(const UnixLinkCase& c, std::ostream* os) { *os << c.name; }

const UnixLinkCase kUnixLinkCases[] = {
    {"SymbolicLinkToTheIndex", L"plain", L"@to-index"},
    {"SymbolicLinkToAQuestionFileNoEntryNames", L"plain", L"@to-question-file"},
    {"SymbolicLinkToAQuestionFileNoEntryNamesUnderCheck", L"plain", L"@to-question-file",
     L"/CHECK"},
    {"IndexThroughALinkedQuestionFolder", L"linked", L"Kysymys\\kysymys.lst"},
    {"IndexByTheLinkedStoresOwnPath", L"linked", L"@store\\kysymys.lst"},
    {"AQuestionFileByTheLinkedStoresOwnPath", L"linked", L"@store\\old.txt"},
    {"NewFileInTheLinkedStoreByItsOwnPath", L"linked", L"@store\\new.log"},
};

class RefusedLogThroughUnixLinks : public testing::TestWithParam<UnixLinkCase> {};

TEST_P(RefusedLogThroughUnixLinks, IsKnownByWhatItIs) {
  const UnixLinkCase& c = GetParam();
  const std::wstring links = UnixLinks();
  if (links.empty()) GTEST_SKIP() << "no links given in UPDATE_LINKS";
  const std::wstring folder = links + c.folder + L"\\";
  const std::wstring exe = ProgramCopiedInto(folder);
  ASSERT_FALSE(exe.empty());
  const std::wstring index = folder + L"Kysymys\\kysymys.lst";
  ui::WriteFileBytes(index, "old.txt\r\nlast.txt");
  const std::wstring question = folder + L"Kysymys\\old.txt";
  ui::WriteFileBytes(question, "Old question?\r\n");
  ui::WriteFileBytes(folder + L"update.pak", "a.txt\r\n");
  ui::WriteFileBytes(folder + L"a.txt", "A");
  std::wstring log = c.log;
  if (log[0] == L'@') log = links + log.substr(1);

  Ended ended = RunProgram(exe, std::wstring(c.switches) + L" \"/LOG=" + log + L"\"", folder);
  EXPECT_EQ(ended.status, 5);
  EXPECT_EQ(ui::ReadFileBytes(index), "old.txt\r\nlast.txt");
  EXPECT_EQ(ui::ReadFileBytes(question), "Old question?\r\n");
  EXPECT_TRUE(ui::FileExists(folder + L"update.pak"));
  EXPECT_FALSE(ui::FileExists(links + L"store\\new.log"));
  const std::wstring said = FromAnsi(ended.standard_error);
  const std::wstring prefix = L"Refused log file (the question folder or a file inside it): ";
  EXPECT_EQ(said.substr(0, prefix.size()), prefix) << std::string(said.begin(), said.end());
  for (const wchar_t* name :
       {L"update.exe", L"update.pak", L"a.txt", L"Kysymys\\kysymys.lst", L"Kysymys\\old.txt"})
    DeleteFileW((folder + name).c_str());
}

INSTANTIATE_TEST_SUITE_P(Names, RefusedLogThroughUnixLinks, testing::ValuesIn(kUnixLinkCases),
                         [](const testing::TestParamInfo<UnixLinkCase>& p) {
                           return std::string(p.param.name);
                         });

// A link inside the question folder leads out of the store: the folder it
// leads to ("logs", which holds the log) is none of the store's. The log has
// a second name, so the store is searched for it.
TEST(LogThroughUnixLinks, ALinkInsideTheQuestionFolderIsNotFollowed) {
  const std::wstring links = UnixLinks();
  if (links.empty()) GTEST_SKIP() << "no links given in UPDATE_LINKS";
  const std::wstring folder = links + L"plain\\";
  const std::wstring exe = ProgramCopiedInto(folder);
  ASSERT_FALSE(exe.empty());
  ui::WriteFileBytes(folder + L"Kysymys\\kysymys.lst", "old.txt\r\n");
  ui::WriteFileBytes(folder + L"update.pak", "a.txt\r\n");
  ui::WriteFileBytes(folder + L"a.txt", "A");
  const std::wstring log = links + L"logs\\run.log";
  const std::wstring second_name = links + L"logs\\second name.log";
  ui::WriteFileBytes(log, "earlier\r\n");
  ASSERT_TRUE(CreateHardLinkW(second_name.c_str(), log.c_str(), nullptr));

  Ended ended = RunProgram(exe, L"/S \"/LOG=" + log + L"\"", folder);
  EXPECT_EQ(ended.status, 0) << ended.standard_error;
  EXPECT_EQ(NewLines(ui::ReadFileBytes(log).value_or(""), "earlier\r\n").size(), 1u);
  EXPECT_EQ(ui::ReadFileBytes(folder + L"Kysymys\\a.txt"), "A");
  for (const std::wstring& name :
       {exe, folder + L"Kysymys\\kysymys.lst", folder + L"Kysymys\\a.txt", log, second_name})
    DeleteFileW(name.c_str());
}

// A log elsewhere, or new in the game folder beside a readable list, is
// written as before: one line, through the file that was checked; also when
// it has a second name, outside the store too, so that the store is searched
// for it.
TEST(LinkedLog, ALogOutsideTheStoreIsStillWritten) {
  GameFolder game;
  ui::TempFolder elsewhere(L"elsewhere");
  ui::TempFolder second(L"second name");
  game.Put(L"Kysymys\\kysymys.lst", "old.txt\r\n");
  game.Put(L"Kysymys\\old.txt", "Old question?\r\n");
  const std::wstring log = elsewhere.Path() + L"run.log";
  ui::WriteFileBytes(log, "earlier\r\n");
  std::string before = "earlier\r\n";
  for (const bool two_names : {false, true}) {
    SCOPED_TRACE(two_names ? "two names" : "one name");
    if (two_names && !CreateHardLinkW((second.Path() + L"run.log").c_str(), log.c_str(), nullptr))
      GTEST_SKIP() << "this system cannot make a hard link";
    game.Put(L"update.pak", "a.txt\r\n");
    game.Put(L"a.txt", "A");
    Ended ended = RunProgram(game, L"/S \"/LOG=" + log + L"\"", game.Path());
    EXPECT_EQ(ended.status, 0) << ended.standard_error;
    const std::string written = ui::ReadFileBytes(log).value_or("");
    EXPECT_EQ(NewLines(written, before).size(), 1u);
    before = written;
    EXPECT_EQ(game.Get(L"Kysymys\\kysymys.lst"), "old.txt\r\na.txt\r\n");
  }
}

// A log that is no file (the null device, by any of its names) can never be
// the store: the run and the check go on as they do without a log.
struct DeviceLogCase {
  const char* name;
  const wchar_t* log;
};

void PrintTo(const DeviceLogCase& c, std::ostream* os) { *os << c.name; }

const DeviceLogCase kDeviceLogCases[] = {
    {"Nul", L"NUL"},
    {"NulInLowerCase", L"nul"},
    {"NulByItsDevicePath", L"\\\\.\\NUL"},
};

class DeviceLog : public testing::TestWithParam<DeviceLogCase> {};

TEST_P(DeviceLog, RunsAsWithoutALog) {
  const DeviceLogCase& c = GetParam();
  for (const std::wstring switches : {L"/S", L"/CHECK"}) {
    SCOPED_TRACE(std::string(switches.begin(), switches.end()));
    GameFolder without_log;
    GameFolder with_log;
    for (const GameFolder* game : {&without_log, &with_log}) {
      game->Put(L"Kysymys\\kysymys.lst", "old.txt\r\n");
      game->Put(L"update.pak", "a.txt\r\n");
      game->Put(L"a.txt", "A");
    }
    const Ended plain = RunProgram(without_log, switches, without_log.Path());
    const Ended logged =
        RunProgram(with_log, switches + L" \"/LOG=" + c.log + L"\"", with_log.Path());
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(logged.status, plain.status);
    EXPECT_EQ(logged.standard_error, plain.standard_error);
    EXPECT_EQ(Show(Snapshot(with_log)), Show(Snapshot(without_log)));
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, DeviceLog, testing::ValuesIn(kDeviceLogCases),
                         [](const testing::TestParamInfo<DeviceLogCase>& p) {
                           return std::string(p.param.name);
                         });

// A named pipe as the log: the line goes to whoever reads the pipe.
TEST(PipeLog, GetsTheLine) {
  GameFolder game;
  game.Put(L"update.pak", "a.txt\r\n");
  game.Put(L"a.txt", "A");
  const std::wstring name =
      L"\\\\.\\pipe\\update log test " + std::to_wstring(GetCurrentProcessId());
  HANDLE server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                   4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  std::string received;
  std::thread reader([&] {
    if (!ConnectNamedPipe(server, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(server, buffer, sizeof buffer, &got, nullptr) && got > 0)
      received.append(buffer, got);
  });

  const Ended ended = RunProgram(game, L"/S \"/LOG=" + name + L"\"", game.Path());
  // A program that never opened the pipe leaves the reader waiting for a
  // client: one of ours ends the wait.
  HANDLE nudge = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (nudge != INVALID_HANDLE_VALUE) CloseHandle(nudge);
  reader.join();
  CloseHandle(server);

  EXPECT_EQ(ended.status, 0) << ended.standard_error;
  EXPECT_EQ(game.Get(L"Kysymys\\a.txt"), "A");
  const std::vector<LogLine> lines = NewLines(received, "");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(FromAnsi(lines[0].folder), game.Path());
  EXPECT_EQ(lines[0].result, "0 done");
}

// The error mode of a running process, read by a thread started in it at
// GetErrorMode; nothing when no thread ran there to its end. System DLLs lie
// at the same address in every process of one bitness, so the function's
// address here is its address there.
std::optional<UINT> ErrorModeOf(HANDLE process) {
  const FARPROC get = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetErrorMode");
  HANDLE thread = CreateRemoteThread(
      process, nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(get)),
      nullptr, 0, nullptr);
  if (thread == nullptr) return std::nullopt;
  std::optional<UINT> mode;
  DWORD code = 0;
  // A thread that a process end cut short carries the process's status.
  if (WaitForSingleObject(thread, 10000) == WAIT_OBJECT_0 && GetExitCodeThread(thread, &code) &&
      WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
    mode = code;
  }
  CloseHandle(thread);
  return mode;
}

constexpr UINT kNoBoxes = SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX;

struct ErrorModeCase {
  const char* name;
  std::wstring arguments;
  UINT mode;
};

void PrintTo(const ErrorModeCase& c, std::ostream* os) { *os << c.name; }

const ErrorModeCase kErrorModeCases[] = {
    {"SilentLetsWindowsShowNoBox", L"/S", kNoBoxes},
    {"WindowKeepsWindowsOwnBoxes", L"", 0},
};

class ErrorMode : public testing::TestWithParam<ErrorModeCase> {};

// Windows' own boxes (no disk in the drive, a crash report) follow the
// process's error mode. It is read once, while the program is surely past
// its start and not yet ending (Wine never serves a thread started in a
// process that is ending, and the start then waits for ever): under "/S"
// once the message of a long refused entry, longer than the pipe holds,
// waits on standard error, the program then waiting in that write with its
// update done; in the window once the window shows.
TEST_P(ErrorMode, IsReadFromTheRunningProgram) {
  const ErrorModeCase& c = GetParam();
  GameFolder game;
  game.Put(L"update.pak", "..\\" + std::string(200000, 'x') + "\r\n");
  bool read = false;
  std::optional<UINT> mode;
  Ended ended =
      RunProgram(game, c.arguments, game.Path(), [&](HANDLE process, DWORD pid, DWORD waiting) {
        HWND window = nullptr;
        for (HWND h : VisibleWindows(pid))
          if (ui::ClassOf(h) == L"TForm1") window = h;
        if (!read && (waiting > 0 || window != nullptr)) {
          mode = ErrorModeOf(process);
          read = true;
        }
        if (read && window != nullptr) PostMessageW(window, WM_CLOSE, 0, 0);
      });
  ASSERT_TRUE(mode.has_value()) << "the mode could not be read while the program ran";
  EXPECT_EQ(*mode, c.mode);
  EXPECT_EQ(ended.status, c.arguments.empty() ? 0 : 3);
}

INSTANTIATE_TEST_SUITE_P(Modes, ErrorMode, testing::ValuesIn(kErrorModeCases),
                         [](const testing::TestParamInfo<ErrorModeCase>& p) {
                           return std::string(p.param.name);
                         });

// The startup script of docs/unattended.md with its paths replaced, kept
// beside update.exe in a folder of their own and run by cmd there: it runs
// the update of the game folder it names only when a delivery is there, and
// ends with update.exe's exit status.
struct ScriptCase {
  const char* name;
  Files delivery;
  long status;         // the script's own exit status
  const char* result;  // the log line's result field; nullptr: no line
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

const ScriptCase kScriptCases[] = {
    {"Done", {{L"update.pak", "a.txt\r\n"}, {L"a.txt", "A"}}, 0, "0 done"},
    {"Failed", {{L"update.pak", "..\\x.txt\r\n"}}, 3, "3 update failed"},
    {"NoDelivery", {}, 0, nullptr},
};

// Every `from` in `text` replaced; false when there was none.
bool ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  bool found = false;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
    found = true;
  }
  return found;
}

std::string ToOem(const std::wstring& text) {
  const int size = static_cast<int>(text.size());
  const int n = WideCharToMultiByte(CP_OEMCP, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_OEMCP, 0, text.data(), size, bytes.data(), n, nullptr, nullptr);
  return bytes;
}

class StartupScript : public testing::TestWithParam<ScriptCase> {};

TEST_P(StartupScript, RunsUnderCmdAndEndsWithTheStatus) {
  const ScriptCase& c = GetParam();
  GameFolder game;
  for (const auto& [name, bytes] : c.delivery) game.Put(name, bytes);
  ui::TempFolder logs(L"lokit");
  const std::wstring log = logs.Path() + L"visakone.log";

  ui::TempFolder program(L"Visakone-paivitys");
  ASSERT_FALSE(ProgramCopiedInto(program.Path()).empty());

  // cmd reads a script in the console's code page, OEM by default.
  std::string script = kStartupScriptExample;
  const std::wstring folder = game.Path().substr(0, game.Path().size() - 1);
  const std::wstring program_folder = program.Path().substr(0, program.Path().size() - 1);
  ASSERT_TRUE(ReplaceAll(script, "C:\\Pelit\\Visakone", ToOem(folder))) << script;
  ASSERT_TRUE(ReplaceAll(script, "C:\\Program Files\\Visakone-paivitys", ToOem(program_folder)))
      << script;
  ASSERT_TRUE(ReplaceAll(script, "\\\\palvelin\\lokit\\visakone.log", ToOem(log))) << script;
  ReplaceAll(script, "\n", "\r\n");
  ui::WriteFileBytes(program.Path() + L"visakone-update.cmd", script);

  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  const std::wstring cmd = std::wstring(system) + L"\\cmd.exe";
  std::wstring command = L"cmd.exe /c visakone-update.cmd";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(cmd.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                             nullptr, program.Path().c_str(), &startup, &info));
  const bool ended = WaitForSingleObject(info.hProcess, 60000) == WAIT_OBJECT_0;
  if (!ended) TerminateProcess(info.hProcess, 99);
  DWORD status = 0;
  GetExitCodeProcess(info.hProcess, &status);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  ASSERT_TRUE(ended) << "the script did not end";

  EXPECT_EQ(static_cast<long>(status), c.status);
  if (c.result == nullptr) {
    EXPECT_FALSE(ui::FileExists(log)) << "update.exe ran without a delivery";
  } else {
    std::vector<LogLine> lines = NewLines(ui::ReadFileBytes(log).value_or(""), "");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(FromAnsi(lines[0].folder), game.Path());
    EXPECT_EQ(lines[0].result, c.result);
  }
  // The program's folder holds what it held: the run worked on the game's.
  EXPECT_FALSE(ui::FileExists(program.Path() + L"Kysymys"));
  EXPECT_FALSE(ui::FileExists(program.Path() + L"update.pak"));
  DeleteFileW((program.Path() + L"visakone-update.cmd").c_str());
  DeleteFileW((program.Path() + L"update.exe").c_str());
}

INSTANTIATE_TEST_SUITE_P(Example, StartupScript, testing::ValuesIn(kScriptCases),
                         [](const testing::TestParamInfo<ScriptCase>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
}  // namespace gui
