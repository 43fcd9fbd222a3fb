// Index merge: the linear merge in memory, the whole MergeIndex on real files
// (read, merge, durable write), and the literal merge for scale.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <utility>

#include "bench_data.h"
#include "program_folder.h"
#include "question_store/line_list.h"
#include "question_store/line_text.h"
#include "question_store/merge_literal.h"
#include "question_store/update.h"

namespace {

// Inputs are built once per size and shared by the benchmarks.
const bench::MergeInput& Input(size_t n, size_t m) {
  // Map nodes stay put when later sizes are added, so the references handed out remain valid until
  // the program ends.
  static std::map<std::pair<size_t, size_t>, bench::MergeInput> cache;
  auto it = cache.find({n, m});
  // The lookup comes first because the arguments of emplace are evaluated even when the key is
  // present, which would build the input again.
  if (it == cache.end())
    it = cache.emplace(std::make_pair(n, m), bench::MakeMergeInput(n, m)).first;
  return it->second;
}

// The index is ten times the list in each pair, so n + m runs from 110,000 to 1,100,000.
void SizeArgs(benchmark::internal::Benchmark* b) {
  for (auto [n, m] :
       {std::pair{10'000, 100'000}, {20'000, 200'000}, {40'000, 400'000}, {100'000, 1'000'000}})
    b->Args({n, m});
}

void BM_MergeLinear(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0)), m = static_cast<size_t>(state.range(1));
  const bench::MergeInput& in = Input(n, m);
  qs::LineList list;
  list.SetBytes(in.list);
  qs::LineText index;
  for (auto _ : state) {
    // The merge changes the index in place, so each iteration needs the original bytes back, and
    // restoring them stays off the clock.
    state.PauseTiming();
    index.SetBytes(in.index);  // as loaded: line index not built yet
    state.ResumeTiming();
    qs::MergeIndexLinear(list, index);
    benchmark::DoNotOptimize(index.Text().data());
  }
  state.counters["lines_after"] = index.LineCount();
  // The fit is against n + m, 110,000 for the smallest pair, since a linear merge passes over both
  // inputs.
  state.SetComplexityN(static_cast<int64_t>(n + m));
}
BENCHMARK(BM_MergeLinear)
    ->Apply(SizeArgs)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_MergeIndexFiles(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0)), m = static_cast<size_t>(state.range(1));
  const bench::MergeInput& in = Input(n, m);
  // Its destructor deletes the folder, so the index size has to be read before this function
  // returns.
  bench::ScratchProgram program;
  std::filesystem::create_directory(program.dir() + "Kysymys");
  const std::string index_path = program.dir() + "Kysymys/kysymys.lst";
  qs::LineList list;
  list.SetBytes(in.list);
  for (auto _ : state) {
    state.PauseTiming();
    // The stream is a temporary: it is closed at the end of this statement, so the whole index is
    // handed to the system before the clock resumes. Truncation drops the previous iteration's
    // merged index.
    std::ofstream(index_path, std::ios::binary | std::ios::trunc) << in.index;
    state.ResumeTiming();
    qs::MergeIndex(program.program().folder, list, qs::DefaultFileSystem());
  }
  state.counters["index_bytes"] = static_cast<double>(std::filesystem::file_size(index_path));
  state.SetComplexityN(static_cast<int64_t>(n + m));
}
// Wall time is what counts here, as processor time leaves out waiting for the disk.
BENCHMARK(BM_MergeIndexFiles)
    ->Apply(SizeArgs)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Complexity(benchmark::oN);

// Quadratic: one iteration is all it gets.
void BM_MergeLiteral(benchmark::State& state) {
  const bench::MergeInput& in =
      Input(static_cast<size_t>(state.range(0)), static_cast<size_t>(state.range(1)));
  qs::LineList list;
  list.SetBytes(in.list);
  qs::LineText index;
  for (auto _ : state) {
    state.PauseTiming();
    index.SetBytes(in.index);
    state.ResumeTiming();
    qs::MergeIndexLiteral(list, index);
    benchmark::DoNotOptimize(index.Text().data());
  }
}
// The index stays at a million lines while the list grows tenfold, which shows how the time
// follows the list's length.
BENCHMARK(BM_MergeLiteral)
    ->Args({1'000, 1'000'000})
    ->Args({10'000, 1'000'000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The linear merge at the literal one's sizes, for a direct comparison.
BENCHMARK(BM_MergeLinear)
    ->Name("BM_MergeLinear_LiteralSizes")
    ->Args({1'000, 1'000'000})
    ->Args({10'000, 1'000'000})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
