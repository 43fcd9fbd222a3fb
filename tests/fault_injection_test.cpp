// Faults inside the file layer's system calls during a whole update: every
// call of every name failed in every way the table gives, one at a time, and
// the process ended inside every call. What each leaves behind must lose
// nothing, and a run afterwards must end where a clean run ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "fault_fixture.h"
#include "game_folder.h"
#include "os_faults.h"
#include "question_store/errors.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// The file layer operations of a run, in order; tells the plan which one is
// under way.
class OpLog : public qs::FileSystemWrapper {
 public:
  OpLog(qs::FileSystem& base, FaultPlan* plan = nullptr)
      : qs::FileSystemWrapper(base), plan_(plan) {}
  qs::IoResult ReadWhole(const std::wstring& p, std::string* b) override {
    Op("read " + Shown(p));
    return base().ReadWhole(p, b);
  }
  qs::IoResult WriteWhole(const std::wstring& p, const std::string& b, qs::WriteMode m,
                          qs::KeptCopy k) override {
    Op((m == qs::WriteMode::kCreateNew ? "create " : "write ") + Shown(p));
    return base().WriteWhole(p, b, m, k);
  }
  qs::IoResult RestoreKept(const std::wstring& p) override {
    Op("restore " + Shown(p));
    return base().RestoreKept(p);
  }
  std::wstring Confine(const std::wstring& f) override {
    Op("confine " + Shown(f));
    return base().Confine(f);
  }
  qs::Placement PlaceOf(const std::wstring& p) override {
    Op("place " + Shown(p));
    return base().PlaceOf(p);
  }
  bool IsFile(const std::wstring& p) override {
    Op("isfile " + Shown(p));
    return base().IsFile(p);
  }
  void Delete(const std::wstring& p) override {
    Op("delete " + Shown(p));
    base().Delete(p);
  }
  void RemoveLeftovers(const std::wstring& f, const std::wstring& t) override {
    Op("sweep " + Shown(f));
    base().RemoveLeftovers(f, t);
  }
  std::vector<std::string> log;

 private:
  void Op(std::string op) {
    if (plan_) plan_->current_op = op;
    log.push_back(std::move(op));
  }
  FaultPlan* plan_;
};

// The messages a failure inside this file layer operation may show, as
// UTF-8.
std::vector<std::string> MessagesFor(const std::string& op) {
  const auto arg = [&](size_t skip) { return op.substr(skip); };
  if (op.rfind("read ", 0) == 0) return {"Cannot open file " + arg(5)};
  // An existence test that cannot tell leaves the answer to the read.
  if (op.rfind("isfile ", 0) == 0) return {"Cannot open file " + arg(7)};
  // A kept copy of the index that cannot be put back stops the run.
  if (op.rfind("restore ", 0) == 0) return {"Cannot create file " + arg(8)};
  if (op.rfind("write ", 0) == 0 || op.rfind("create ", 0) == 0) {
    const std::string path = op.substr(op.find(' ') + 1);
    return {"Cannot create file " + path, "Stream write error"};
  }
  // A game folder whose place cannot be told (held, or looked at, when
  // confined to it) stops the run before anything.
  if (op.rfind("confine ", 0) == 0 || op.rfind("place ", 0) == 0) {
    std::string folder = op.substr(op.find(' ') + 1);
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    return {
        "Refused game folder (its place could not be told, so the run could not be kept "
        "inside it): " +
        folder};
  }
  return {};  // a deletion reports nothing
}

const char* FaultName(Fault f) {
  switch (f) {
    case Fault::kError: return "fails";
    case Fault::kErrorAfterBytes: return "fails after half the bytes";
    case Fault::kZeroRead: return "ends early";
    case Fault::kPartial: return "takes half the bytes";
    case Fault::kBusy: return "sharing violation";
    case Fault::kExit: return "process ends";
  }
  return "?";
}

TEST(SystemCallFaults, NoFailedCallLosesOrGarblesAnything) {
  for (const auto& d : kDeliveries) {
    const Reference ref = CleanRun(d);
    for (const auto& c : FaultCases()) {
      for (int n = 1;; ++n) {
        SCOPED_TRACE(std::string(d.name) + ": call " + std::to_string(n) + " of " + c.call + " " +
                     FaultName(c.fault));
        GameFolder game;
        Lay(game, d);
        game.Start();
        FaultPlan plan{c.call, c.fault, n};
        auto faulty = MakeFaultyFileSystem(plan);
        OpLog ops(*faulty, &plan);
        std::string failure;
        try {
          game.Run(ops);
        } catch (const qs::Failure& e) {
          failure = qs::ToUtf8(e.Message());
        }
        const Files now = game.Snapshot();
        if (!plan.fired) {
          EXPECT_EQ(failure, "");
          EXPECT_EQ(now, ref.after);
          break;
        }
        EXPECT_EQ(Unwhole(now, ref, /*crashed=*/false), "");
        if (failure.empty()) {
          // Survived: the end state of a clean run, but that a source whose
          // deletion failed stays.
          Files expected = ref.after;
          const std::string& op = plan.op_at_fault;
          if (op.rfind("delete ", 0) == 0) {
            for (const auto& [name, bytes] : ref.before) {
              std::string relative = name;
              std::replace(relative.begin(), relative.end(), '/', '\\');
              if (Shown(game.Path(relative)) == op.substr(7) && now.count(name))
                expected[name] = bytes;
            }
          }
          EXPECT_EQ(now, expected) << "after " << op;
          continue;
        }
        const auto allowed = MessagesFor(plan.op_at_fault);
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), failure), allowed.end())
            << "\"" << failure << "\" after a fault in " << plan.op_at_fault;
        for (const auto& op : ops.log)
          EXPECT_NE(op.rfind("delete ", 0), 0u) << op << " before the failure";
        for (const auto& [name, bytes] : ref.before)
          EXPECT_TRUE(now.count(name)) << name << " deleted";
        // Once the cause is gone, a run ends where a clean run ends.
        MendReadOnlyIndex(game);
        game.Run();
        EXPECT_EQ(game.Snapshot(), ref.after);
      }
    }
  }
}

TEST(SystemCallFaults, ProcessEndedInsideAnyCall) {
  for (const auto& d : kDeliveries) {
    const Reference ref = CleanRun(d);
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(d.name) + ": ended in call " + std::to_string(n));
      GameFolder game;
      Lay(game, d);
      std::string folder = Shown(game.Path(""));
      folder.pop_back();
      const int status = RunSelf({"--killed-run", std::to_string(n), folder});
      ASSERT_TRUE(status == 0 || status == kKilledStatus) << "child exit status " << status;
      const Files now = game.Snapshot();
      if (status == 0) {
        EXPECT_EQ(now, ref.after);
        EXPECT_GT(n, 10);
        break;
      }
      EXPECT_EQ(Unwhole(now, ref, /*crashed=*/true), "");
      EXPECT_EQ(DeletedTooEarly(now, ref), "");
      if (!game.Has("update.pak")) continue;  // the clean-up had begun: the store is complete
      // Started again, the program completes the update.
      MendReadOnlyIndex(game);
      game.Start();
      game.Run();
      // Nothing of the ended run is left, its temporary files included.
      EXPECT_EQ(game.Snapshot(), ref.after);
    }
  }
}

TEST(SystemCallFaults, CopiesAllMadeBeforeAnyDeletion) {
  GameFolder game;
  game.Put("update.pak", "a\r\nb\r\nc\r\n");
  game.Put("a", "1");
  game.Put("b", "2");
  game.Put("c", "3");
  game.Start();
  OpLog logger(RealFiles());
  game.Run(logger);
  const std::vector<std::string>& log = logger.log;
  // Every write the run makes is durable before the first delete (the file
  // layer flushes what it wrote at the latest then).
  size_t last_write = 0, first_delete = log.size();
  for (size_t i = 0; i < log.size(); ++i) {
    for (const char* write : {"write ", "create ", "restore "})
      if (log[i].rfind(write, 0) == 0) last_write = i;
    if (log[i].rfind("delete ", 0) == 0) first_delete = std::min(first_delete, i);
  }
  EXPECT_LT(last_write, first_delete)
      << "\"" << log[first_delete] << "\" before \"" << log[last_write] << "\"";
  // The run made every copy and every delete.
  const auto logged = [&](const std::string& op) {
    return std::count(log.begin(), log.end(), op) == 1;
  };
  EXPECT_TRUE(logged("create " + Shown(game.Path("Kysymys\\kysymys.lst"))));
  EXPECT_TRUE(logged("delete " + Shown(game.Path("update.pak"))));
  for (const std::string name : {"a", "b", "c"}) {
    EXPECT_TRUE(logged("write " + Shown(game.Path("Kysymys\\" + name)))) << name;
    EXPECT_TRUE(logged("delete " + Shown(game.Path(name)))) << name;
  }
}

}  // namespace

namespace testing_support {

int KilledRun(int nth, const std::string& folder_argument) {
  // The scratch folders are ASCII: the argument's bytes are the same in any
  // code page.
  const std::wstring folder = qs::FromCodePage(folder_argument);
  const qs::ProgramPlace program = qs::ProgramAt(folder + kSep + L"update.exe");
  qs::LineList list;
  qs::ReadUpdateList(program.folder, list, RealFiles());
  FaultPlan plan{"*", Fault::kExit, nth};
  auto faulty = MakeFaultyFileSystem(plan);
  try {
    qs::RunUpdate(program, list, *faulty);
  } catch (const qs::Failure& e) {
    std::fprintf(stderr, "run failed: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace testing_support
