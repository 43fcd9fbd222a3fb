// A whole update on a disk that fails inside the system calls: faultfs
// (tests/faultfs), a FUSE file system of our own, fails a read part-way, a
// rename onto a chosen name or the flush of a new file. The faultfs steps
// (scripts/steps/faultfs_native, scripts/wine_tests) mount it and name
// the mount in UPDATE_FAULT_FS, natively and under Wine (as Z:\...).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "failure_matchers.h"
#include "fault_fixture.h"
#include "game_folder.h"
#include "question_store/errors.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// The mount's root, ending with the separator; empty when none is given.
std::wstring FaultFsRoot() {
  const char* given = std::getenv("UPDATE_FAULT_FS");
  std::wstring root = qs::FromCodePage(given ? given : "");
  if (!root.empty() && root.back() != kSep) root += kSep;
  return root;
}

// A cue in the file faultfs reads at every open and rename; lifted when the
// object goes.
class Cue {
 public:
  Cue(const std::wstring& root, const std::string& line) : path_(root + L".faultfs") {
    WriteRaw(path_, line + "\n");
  }
  ~Cue() { Lift(); }
  Cue(const Cue&) = delete;
  Cue& operator=(const Cue&) = delete;
  void Lift() { RemoveFile(path_); }

 private:
  std::wstring path_;
};

std::string LongQuestion() {
  std::string q;
  for (int i = 0; q.size() < 3000; ++i)
    q += "Kysymys " + std::to_string(i) + ": paljonko on " + std::to_string(i * 7) + " / 7?\r\n" +
         std::to_string(i) + "\r\n";
  return q.substr(0, 3000);
}

void LayStore(GameFolder& game) {
  game.Put("Kysymys\\kysymys.lst", "vanha.txt\r\nb.txt\r\n");
  game.Put("Kysymys\\vanha.txt", "V\r\n");
  game.Put("Kysymys\\rikki.txt", "vanha rikki\r\n");
  game.Put("Kysymys\\b.txt", "vanha B\r\n");
  game.Put("update.pak", "a.txt\r\nrikki.txt\r\nb.txt\r\n");
  game.Put("a.txt", "A\r\n");
  game.Put("rikki.txt", LongQuestion());
  game.Put("b.txt", "uusi B\r\n");
}

// A file of a snapshot, short enough for a failure message.
std::string Describe(const Files& files, const std::string& name) {
  if (!files.count(name)) return "absent";
  const std::string& bytes = files.at(name);
  return std::to_string(bytes.size()) + " bytes \"" + Hex(bytes.substr(0, 40)) +
         (bytes.size() > 40 ? "...\"" : "\"");
}

// The files whose bytes differ; empty when none.
std::string Differences(const Files& got, const Files& want) {
  std::string out;
  Files all = got;
  all.insert(want.begin(), want.end());
  for (const auto& [name, unused] : all)
    if (!got.count(name) || !want.count(name) || got.at(name) != want.at(name))
      out += name + ": " + Describe(got, name) + ", expected " + Describe(want, name) + "\n";
  return out;
}

enum class Broken { kRead, kReplace, kFlush, kNewIndex };

struct RealFault {
  const char* name;
  const char* cue;
  Broken what;
  const char* failing;    // the path in the message, relative
  const char* stays_old;  // a file that must keep its old bytes
  bool store_untouched;   // the whole folder is as it was
};

TEST(RealOsFaults, FailedReadReplaceOrFlushLosesNothing) {
  const std::wstring root = FaultFsRoot();
  if (root.empty())
    GTEST_SKIP() << "no faultfs mount named in UPDATE_FAULT_FS (scripts/steps/faultfs_native and "
                    "scripts/wine_tests set it)";

  GameFolder reference;  // the end state of a run that never failed
  LayStore(reference);
  reference.Start();
  reference.Run();
  const Files after = reference.Snapshot();

  const RealFault faults[] = {
      {"read fails after 1000 of 3000 bytes", "fail-read rikki.txt:1000", Broken::kRead,
       "rikki.txt", "Kysymys/rikki.txt", false},
      {"index cannot replace the old one", "fail-rename-to kysymys.lst", Broken::kReplace,
       "Kysymys\\kysymys.lst", "Kysymys/kysymys.lst", true},
      {"question file cannot replace the old one", "fail-rename-to b.txt", Broken::kReplace,
       "Kysymys\\b.txt", "Kysymys/b.txt", false},
      {"the disk cannot flush the new index", "fail-fsync-in Kysymys", Broken::kFlush, "",
       "Kysymys/kysymys.lst", true},
      {"the index is not found for a moment", "hide-until-create kysymys.lst", Broken::kNewIndex,
       "Kysymys\\kysymys.lst", "Kysymys/kysymys.lst", true},
  };
  for (const RealFault& f : faults) {
    SCOPED_TRACE(f.name);
    GameFolder game(root);
    LayStore(game);
    const Files before = game.Snapshot();
    game.Start();
    Cue cue(root, f.cue);
    switch (f.what) {
      case Broken::kRead:
        EXPECT_TRUE(Fails<qs::ReadFailed>([&] { game.Run(); },
                                          L"Cannot open file " + game.Path(f.failing)));
        break;
      case Broken::kReplace:
        EXPECT_TRUE(Fails<qs::CreateFailed>([&] { game.Run(); },
                                            L"Cannot create file " + game.Path(f.failing)));
        break;
      case Broken::kFlush:
        EXPECT_TRUE(Fails<qs::ShortWrite>([&] { game.Run(); }, "Stream write error"));
        break;
      case Broken::kNewIndex:
        // Taken for absent, it would be made anew from the update list over
        // the one that is there.
        EXPECT_FALSE(RealFiles().IsFile(game.Path(f.failing)));
        EXPECT_TRUE(Fails<qs::CreateFailed>([&] { game.Run(); },
                                            L"Cannot create file " + game.Path(f.failing)));
        break;
    }
    cue.Lift();  // the snapshot reads through the same file system

    const Files now = game.Snapshot();
    if (f.store_untouched) {
      EXPECT_EQ(Differences(now, before), "");
    }
    EXPECT_TRUE(now.count(f.stays_old) && now.at(f.stays_old) == before.at(f.stays_old))
        << f.stays_old << " holds " << Describe(now, f.stays_old);
    // Nothing deleted; every file (the index too) its old or its new self;
    // no stray or temporary file.
    for (const auto& [name, bytes] : before) EXPECT_TRUE(now.count(name)) << name << " deleted";
    EXPECT_EQ(Unwhole(now, Reference{before, after}, /*crashed=*/false), "");

    try {
      game.Run();
    } catch (const qs::Failure& e) {
      ADD_FAILURE() << "the rerun failed: " << e.Message();
    }
    EXPECT_EQ(Differences(game.Snapshot(), after), "");
  }
}

}  // namespace
