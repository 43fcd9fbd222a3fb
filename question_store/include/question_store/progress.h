// How far an update run has got, told to whoever started it.
#pragma once

#include <cstdint>
#include <functional>

namespace qs {

// Called on the run's thread with the steps done and the steps in all: the
// index merge is one step and each file's copy one more. While a step works
// (a long merge, a big file read or written, the clean-up) it is called again
// with the same figures after each small piece of work, so the caller can
// keep its window answering. It must not throw (see RunProgress).
using ProgressCallback = std::function<void(int32_t done, int32_t total)>;

// A run's progress, held by the run for its duration: the steps tell it when
// they are done or still working, and the file layer the run works through
// holds it as its progress handler (FileSystem::SetProgressHandler). The
// callback is called from inside the file layer's reads and writes, where a
// throw would leave a temporary file behind: the calls are noexcept, so a
// callback that throws ends the program.
class RunProgress {
 public:
  // Tells 0 of `total` at once; an empty `progress` is told nothing.
  RunProgress(const ProgressCallback& progress, int32_t total);
  RunProgress(const RunProgress&) = delete;
  RunProgress& operator=(const RunProgress&) = delete;

  // One more step is done.
  void StepDone() noexcept;
  // The current step goes on; for the inner loops of the steps and of the
  // file layers.
  void StillWorking() noexcept;

 private:
  const ProgressCallback& progress_;
  int32_t done_ = 0;
  int32_t total_;
};

}  // namespace qs
