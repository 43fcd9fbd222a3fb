// Inputs shared by the benchmarks: question file names, index texts, update
// lists and question file bodies.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace bench {

// "q123456.txt" style names; distinct ids give distinct names.
inline std::string QuestionName(uint32_t id) { return "q" + std::to_string(100000 + id) + ".txt"; }

struct MergeInput {
  std::string index;  // m lines, CR LF
  std::string list;   // n entries, CR LF
};

// An m-line index and an n-entry update list in random order; about one
// entry in five is already in the index (spread over the whole index), the
// rest are new.
inline MergeInput MakeMergeInput(size_t n, size_t m, uint32_t seed = 1) {
  std::mt19937 rng(seed);
  std::vector<uint32_t> ids(m);
  for (size_t i = 0; i < m; ++i) ids[i] = static_cast<uint32_t>(i);
  std::shuffle(ids.begin(), ids.end(), rng);
  MergeInput in;
  in.index.reserve(m * 14);
  for (uint32_t id : ids) in.index += QuestionName(id) + "\r\n";
  std::vector<uint32_t> entries;
  entries.reserve(n);
  std::uniform_int_distribution<uint32_t> old(0, static_cast<uint32_t>(m ? m - 1 : 0));
  for (size_t i = 0; i < n; ++i)
    entries.push_back(m && i % 5 == 0 ? old(rng) : static_cast<uint32_t>(m + i));
  std::shuffle(entries.begin(), entries.end(), rng);
  in.list.reserve(n * 14);
  for (uint32_t id : entries) in.list += QuestionName(id) + "\r\n";
  return in;
}

// A question file of a few hundred bytes with LF breaks.
inline std::string QuestionBody(uint32_t id) {
  std::string s = "Question " + std::to_string(id) +
                  ": Which of these lakes is the largest by surface area in the country?\n";
  s += "Saimaa\nPaijanne\nInari\nOulujarvi\n";
  s += "Answer: 1\nCategory: geography\nDifficulty: " + std::to_string(id % 5 + 1) + "\n";
  s += "Source: atlas, page " + std::to_string(id % 300) + ", edition of the year " +
       std::to_string(1990 + id % 30) + "; checked twice by two different editors.\n";
  return s;
}

}  // namespace bench
