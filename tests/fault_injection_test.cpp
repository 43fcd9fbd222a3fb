// Fails the Nth file operation of a whole update, for N = 1, 2, ... until the
// run completes, and checks what every failure leaves behind.
#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "game_folder.h"
#include "question_store/errors.h"
#include "test_support.h"

using namespace testing_support;
using Files = std::map<std::string, std::string>;

namespace {

enum class WriteFault { kCannotCreate, kShortWrite };

class FaultyFileSystem : public qs::FileSystem {
 public:
  FaultyFileSystem(qs::FileSystem& base, int fail_at, WriteFault write_fault)
      : base_(base), fail_at_(fail_at), write_fault_(write_fault) {}

  qs::IoResult ReadWhole(const std::string& p, std::string* b) override {
    log.push_back("read " + p);
    if (Fault()) return qs::IoResult::kOpenFailed;
    return base_.ReadWhole(p, b);
  }
  qs::IoResult WriteWhole(const std::string& p, const std::string& b) override {
    log.push_back("write " + p);
    if (Fault()) return write_fault_ == WriteFault::kShortWrite ? qs::IoResult::kShortWrite : qs::IoResult::kCreateFailed;
    return base_.WriteWhole(p, b);
  }
  bool IsFile(const std::string& p) override { return base_.IsFile(p); }
  void Delete(const std::string& p) override {
    log.push_back("delete " + p);
    base_.Delete(p);
  }
  std::string ExecutablePath() override { return base_.ExecutablePath(); }
  const char* FolderSeparators() const override { return base_.FolderSeparators(); }

  bool faulted() const { return faulted_; }
  std::vector<std::string> log;

 private:
  bool Fault() {
    if (++count_ != fail_at_) return false;
    faulted_ = true;
    return true;
  }
  qs::FileSystem& base_;
  int fail_at_;
  WriteFault write_fault_;
  int count_ = 0;
  bool faulted_ = false;
};

struct Delivery {
  const char* name;
  std::optional<std::string> index;
  Files files;  // relative names with "\"
};

void Lay(GameFolder& game, const Delivery& d) {
  MakeFolder(game.Path("Kysymys\\sub"));
  MakeFolder(game.Path("sub"));
  if (d.index) game.Put("Kysymys\\kysymys.lst", *d.index);
  for (const auto& [name, bytes] : d.files) game.Put(name, bytes);
}

std::string ExpectedMessage(const std::string& last_op, WriteFault fault) {
  if (last_op.rfind("read ", 0) == 0) return "Cannot open file " + last_op.substr(5);
  if (fault == WriteFault::kShortWrite) return "Stream write error";
  return "Cannot create file " + last_op.substr(6);
}

TEST(FaultInjection, EveryFailedOperationLeavesAConsistentStore) {
  const Delivery deliveries[] = {
      {"index present", "old\r\nb\r\n",
       {{"update.pak", "a\r\nb\r\nsub\\c\r\n"}, {"a", "1\n"}, {"b", "2\r"}, {"sub\\c", "3"}, {"Kysymys\\b", "stale"}}},
      {"no index", std::nullopt, {{"update.pak", "a\r\na\r\nb\r\n"}, {"a", "1"}, {"b", "2"}}},
  };
  for (const auto& d : deliveries) {
    // The end state of a run that never failed.
    GameFolder reference;
    Lay(reference, d);
    const Files before = reference.Snapshot();
    reference.Start();
    reference.Run();
    const Files after = reference.Snapshot();
    const std::string new_index = after.at("Kysymys/kysymys.lst");

    for (WriteFault fault : {WriteFault::kCannotCreate, WriteFault::kShortWrite}) {
      for (int n = 1;; ++n) {
        SCOPED_TRACE(std::string(d.name) + (fault == WriteFault::kShortWrite ? ", short write" : ", cannot create") +
                     ", operation " + std::to_string(n));
        GameFolder game;
        Lay(game, d);
        game.Start();
        FaultyFileSystem faulty(game.program(), n, fault);
        std::string failure;
        try {
          game.Run(&faulty);
        } catch (const qs::Exception& e) {
          failure = e.Message();
        }
        if (!faulty.faulted()) {
          EXPECT_EQ(failure, "");
          EXPECT_EQ(game.Snapshot(), after);
          EXPECT_GT(n, 3);
          break;
        }
        ASSERT_NE(failure, "") << "a failed operation was reported as success";
        EXPECT_EQ(failure, ExpectedMessage(faulty.log.back(), fault));

        const Files now = game.Snapshot();
        // The index is whole: its old content (or absent) or its new one.
        const auto index = now.find("Kysymys/kysymys.lst");
        if (index == now.end())
          EXPECT_FALSE(d.index.has_value());
        else
          EXPECT_TRUE(index->second == new_index || (d.index && index->second == *d.index)) << Hex(index->second);
        // Nothing deleted, no stray file, and every file is its old or new self.
        for (const auto& [name, bytes] : before) EXPECT_TRUE(now.count(name)) << name << " deleted";
        for (const auto& [name, bytes] : now) {
          const bool was = before.count(name) && before.at(name) == bytes;
          const bool will = after.count(name) && after.at(name) == bytes;
          EXPECT_TRUE(was || will) << name << " holds " << Hex(bytes);
        }
        for (const auto& op : faulty.log) EXPECT_NE(op.rfind("delete ", 0), 0u) << op;

        // Once the cause is gone, a second run ends where a clean run ends.
        game.Run();
        EXPECT_EQ(game.Snapshot(), after);
      }
    }
  }
}

TEST(FaultInjection, CopiesAllMadeBeforeAnyDeletion) {
  GameFolder game;
  game.Put("update.pak", "a\r\nb\r\n");
  game.Put("a", "1");
  game.Put("b", "2");
  game.Start();
  FaultyFileSystem logger(game.program(), /*fail_at=*/-1, WriteFault::kCannotCreate);
  game.Run(&logger);
  const std::vector<std::string> expected = {
      "write " + game.Path("Kysymys\\kysymys.lst"),
      "read " + game.Path("a"),      "write " + game.Path("Kysymys\\a"),
      "read " + game.Path("b"),      "write " + game.Path("Kysymys\\b"),
      "delete " + game.Path("update.pak"), "delete " + game.Path("a"), "delete " + game.Path("b"),
  };
  EXPECT_EQ(logger.log, expected);
}

}  // namespace
