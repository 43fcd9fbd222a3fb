// Deliveries the fault, kill and power-cut tests run, and what every state
// they leave must satisfy.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "game_folder.h"
#include "test_support.h"

namespace testing_support {

using Files = std::map<std::string, std::string>;

struct Delivery {
  const char* name;
  std::optional<std::string> index;
  Files files;  // relative names with "\"
};

// An index with a sub-folder entry and a destination there already; no index
// and an entry twice.
inline const Delivery kDeliveries[] = {
    {"index present",
     "old\r\nb\r\n",
     {{"update.pak", "a\r\nb\r\nsub\\c\r\n"},
      {"a", "first\nline"},
      {"b", "2\r"},
      {"sub\\c", "third file"},
      {"Kysymys\\b", "stale"}}},
    {"no index", std::nullopt, {{"update.pak", "a\r\na\r\nb\r\n"}, {"a", "1"}, {"b", "two"}}},
};

inline void Lay(GameFolder& game, const Delivery& d) {
  MakeFolder(game.Path("Kysymys\\sub"));
  MakeFolder(game.Path("sub"));
  if (d.index) game.Put("Kysymys\\kysymys.lst", *d.index);
  for (const auto& [name, bytes] : d.files) game.Put(name, bytes);
}

// A delivery with the store before and after a clean run.
struct Reference {
  Files before, after;
};

inline Reference CleanRun(const Delivery& d) {
  GameFolder game;
  Lay(game, d);
  Reference r;
  r.before = game.Snapshot();
  game.Start();
  game.Run();
  r.after = game.Snapshot();
  return r;
}

// A temporary file of the file layer ("~u0", "~u1", ..., and the index's
// "~k0", "~k1", ...).
inline bool IsTempName(const std::string& name) {
  const size_t slash = name.rfind('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  return name.compare(start, 2, "~u") == 0 || name.compare(start, 2, "~k") == 0;
}

// What keeps the store from being whole, or "": every file its old or its new
// self, the index included, and none present before missing. `crashed`:
// temporary files a dead process left are allowed.
inline std::string Unwhole(const Files& now, const Reference& r, bool crashed) {
  std::string problems;
  for (const auto& [name, bytes] : now) {
    if (crashed && IsTempName(name)) continue;
    const bool was = r.before.count(name) && r.before.at(name) == bytes;
    const bool will = r.after.count(name) && r.after.at(name) == bytes;
    if (!was && !will)
      problems +=
          name + " holds " + Hex(bytes) + (r.before.count(name) ? "" : " (stray file)") + "\n";
  }
  for (const auto& [name, bytes] : r.after)
    if (r.before.count(name) && !now.count(name)) problems += name + " is gone\n";
  return problems;
}

// What of the delivery is gone while a copy is not complete in place, or "".
inline std::string DeletedTooEarly(const Files& now, const Reference& r) {
  bool any_gone = false;
  for (const auto& [name, bytes] : r.before)
    if (!r.after.count(name) && !now.count(name)) any_gone = true;
  if (!any_gone) return "";
  std::string problems;
  for (const auto& [name, bytes] : r.after)
    if (!now.count(name) || now.at(name) != bytes)
      problems += "part of the delivery is gone while " + name + " is not complete\n";
  return problems;
}

// The one state a cut-short replace of the index leaves for a person to mend:
// the new index in place, whole, but still marked read-only. Takes the mark
// off, as a person would after the run's "Cannot create file" message.
inline void MendReadOnlyIndex(const GameFolder& game) {
  if (game.Has("Kysymys\\kysymys.lst") && IsReadOnly(game.Path("Kysymys\\kysymys.lst")))
    MakeReadOnly(game.Path("Kysymys\\kysymys.lst"), false);
}

}  // namespace testing_support
