// Writes on a disk that fills up: the old file stays byte for byte and no
// temporary file is left. Needs a small disk: natively, root mounts a tmpfs;
// under Wine the test command passes one in UPDATE_SMALL_DISK.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "failure_matchers.h"
#include "game_folder.h"
#include "question_store/errors.h"
#include "question_store/line_text.h"
#include "question_store/update.h"
#include "test_support.h"

#ifndef _WIN32
#include <sys/mount.h>
#include <unistd.h>
#endif

using namespace testing_support;
using Files = std::map<std::string, std::string>;

namespace {

// A 2 MiB disk, or nullopt with the reason in *why.
std::optional<std::wstring> SmallDisk(std::string* why) {
  if (const char* given = std::getenv("UPDATE_SMALL_DISK"); given && *given) {
    std::wstring path = qs::FromCodePage(given);
    if (path.back() != kSep) path += kSep;
    return path;
  }
#ifdef _WIN32
  *why = "no small disk given in UPDATE_SMALL_DISK";
  return std::nullopt;
#else
  static std::optional<std::string> mounted;
  if (mounted) return qs::FromCodePage(*mounted);
  if (geteuid() != 0) {
    *why = "mounting a small tmpfs needs root; set UPDATE_SMALL_DISK to a small disk to run this";
    return std::nullopt;
  }
  const std::string dir = "/tmp/update-small-disk-" + std::to_string(getpid());
  MakeFolder(qs::FromCodePage(dir));
  if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=2m") != 0) {
    *why = "mount of a tmpfs failed";
    return std::nullopt;
  }
  std::atexit([] {
    umount2(mounted->c_str(), MNT_DETACH);
    rmdir(mounted->c_str());
  });
  mounted = dir + "/";
  return qs::FromCodePage(*mounted);
#endif
}

TEST(FullDisk, FailedWriteLeavesTheOldFileOrNone) {
  std::string why;
  const auto disk = SmallDisk(&why);
  if (!disk) GTEST_SKIP() << why;
  ScratchFolder dir(*disk);
  const std::wstring old_path = dir.path() + L"old.lst";
  const std::wstring new_path = dir.path() + L"new.lst";
  WriteRaw(old_path, "a\r\nb\r\n");
  qs::LineText big;
  big.SetBytes(std::string(3 << 20, 'x'));  // more than the whole disk
  EXPECT_TRUE(
      Fails<qs::ShortWrite>([&] { big.SaveToFile(old_path, RealFiles()); }, "Stream write error"));
  EXPECT_TRUE(
      Fails<qs::ShortWrite>([&] { big.SaveToFile(new_path, RealFiles()); }, "Stream write error"));
  EXPECT_EQ(ReadRaw(old_path), "a\r\nb\r\n");
  EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"old.lst"});
  // The disk is usable again: the space of the failed write was given back.
  qs::LineText small;
  small.SetBytes("c");
  small.SaveToFile(old_path, RealFiles());
  EXPECT_EQ(ReadRaw(old_path), "c");
}

TEST(FullDisk, TransferThatFillsTheDiskKeepsTheDestination) {
  std::string why;
  const auto disk = SmallDisk(&why);
  if (!disk) GTEST_SKIP() << why;
  GameFolder game(*disk);
  // 800 KiB of bare LF breaks become 1.6 MiB of CR LF: no room beside the source.
  const std::string big(800 << 10, '\n');
  game.Put("update.pak", "a\r\nbig\r\n");
  game.Put("a", "1");
  game.Put("big", big);
  game.Put("Kysymys\\big", "old bytes");
  game.Start();
  try {
    game.Run();
    FAIL() << "the run did not fail";
  } catch (const qs::ShortWrite& e) {
    EXPECT_EQ(e.Message(), L"Stream write error");
  }
  const Files now = game.Snapshot();
  EXPECT_EQ(now.at("Kysymys/big"), "old bytes");
  EXPECT_EQ(now.at("Kysymys/a"), "1");
  EXPECT_EQ(now.at("Kysymys/kysymys.lst"), "a\r\nbig\r\n");
  EXPECT_EQ(now.size(), 6u) << "a stray file was left";  // update.pak, a, big and three copies
  EXPECT_TRUE(now.count("update.pak") && now.count("a") && now.count("big"));
}

// What the check says the run ends with, and what the run then ends with:
// "ok" or the failure's message.
std::pair<std::string, std::string> CheckThenRun(GameFolder& game) {
  game.Start();
  const qs::CheckReport report = qs::CheckUpdate(game.program(), game.list, RealFiles());
  std::string checked = "ok";
  try {
    if (report.failure) std::rethrow_exception(report.failure);
  } catch (const qs::Failure& e) {
    checked = qs::ToUtf8(e.Message());
  }
  std::string ran = "ok";
  try {
    game.Run();
  } catch (const qs::Failure& e) {
    ran = qs::ToUtf8(e.Message());
  }
  return {checked, ran};
}

// The check follows the free space write by write: around the edge of a
// real small disk, it says "Stream write error" exactly where the run meets
// it.
TEST(FullDisk, CheckMeetsTheFullDiskWhereTheRunDoes) {
  std::string why;
  const auto disk = SmallDisk(&why);
  if (!disk) GTEST_SKIP() << why;
  uint64_t free_bytes = 0;
  uint64_t unit = 0;
  ASSERT_TRUE(RealFiles().FreeSpace(*disk, &free_bytes, &unit));
  // Two sources of LF breaks, each growing by half with CR LF: sources and
  // copies take two and a half times their bytes, swept across the space
  // there is, in half units.
  std::set<std::string> seen;
  for (int64_t slack = -8 * 2048; slack <= 8 * 2048; slack += 2048) {
    GameFolder game(*disk);
    ASSERT_TRUE(RealFiles().FreeSpace(game.Path(""), &free_bytes, &unit));
    const int64_t sources = (static_cast<int64_t>(free_bytes) + slack) * 2 / 5;
    const size_t a = static_cast<size_t>(sources / 2);
    const size_t b = static_cast<size_t>(sources) - a;
    game.Put("update.pak", "a\r\nb\r\n");
    game.Put("a", std::string(a / 2, 'x') + std::string(a - a / 2, '\n'));
    game.Put("b", std::string(b / 2, 'y') + std::string(b - b / 2, '\n'));
    const auto [checked, ran] = CheckThenRun(game);
    EXPECT_EQ(checked, ran) << "slack " << slack;
    seen.insert(ran);
  }
  EXPECT_EQ(seen, (std::set<std::string>{"ok", "Stream write error"})) << "the edge was not met";
}

// A delivery that names one file twice, in two letter cases, where the copy
// replaces a larger file: the check counts the old file's space as freed
// once, as the run frees it (where names keep their case, the two names are
// two files, and the check counts them so).
TEST(FullDisk, CheckCountsAFileSpelledTwiceOnce) {
  std::string why;
  const auto disk = SmallDisk(&why);
  if (!disk) GTEST_SKIP() << why;
  std::set<std::string> seen;
  for (int64_t slack = -8 * 2048; slack <= 8 * 2048; slack += 2048) {
    GameFolder game(*disk);
    uint64_t free_bytes = 0;
    uint64_t unit = 0;
    ASSERT_TRUE(RealFiles().FreeSpace(game.Path(""), &free_bytes, &unit));
    const auto all = static_cast<int64_t>(free_bytes);
    const size_t old_size = static_cast<size_t>(all / 4);
    const size_t small = 4096;
    game.Put("Kysymys\\a.txt", std::string(old_size, 'o'));
    game.Put("update.pak", "a.txt\r\nA.TXT\r\nb.txt\r\n");
    game.Put("a.txt", std::string(small, 'a'));
    // Two files where names keep their case: a second source.
    if (!game.Has("A.TXT")) game.Put("A.TXT", std::string(small, 'A'));
    // b's copy meets the edge of what is left once a.txt is in place.
    game.Put(
        "b.txt",
        std::string(static_cast<size_t>((all - 2 * static_cast<int64_t>(small)) / 2 + slack), 'b'));
    const auto [checked, ran] = CheckThenRun(game);
    EXPECT_EQ(checked, ran) << "slack " << slack;
    seen.insert(ran);
  }
  EXPECT_EQ(seen, (std::set<std::string>{"ok", "Stream write error"})) << "the edge was not met";
}

}  // namespace
