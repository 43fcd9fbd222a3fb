// How far an update run has got, told to whoever started it.
#pragma once

#include <cstdint>
#include <functional>

namespace qs {

// Called on the run's thread with the steps done and the steps in all: the
// index merge is one step and each file's copy one more. While a step works
// (a long merge, a big file read or written, the clean-up) it is called again
// with the same figures after each small piece of work, so the caller can
// keep its window answering. It must not throw: it is also called from
// inside the file layer's reads and writes (file_system.h), and a throw
// there would leave the write's temporary file ("~u0", ...) behind.
using Progress = std::function<void(int32_t done, int32_t total)>;

// Makes `progress` the one that StepDone and StillWorking report to on this
// thread while the scope lives; an empty one reports nothing. Reports 0 of
// `total` at once.
class ProgressScope {
 public:
  ProgressScope(const Progress& progress, int32_t total);
  ~ProgressScope();
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;

 private:
  friend void StepDone();
  friend void StillWorking();
  const Progress& progress_;
  int32_t done_ = 0;
  int32_t total_;
  ProgressScope* outer_;
};

// One more step is done. Nothing outside a scope.
void StepDone();
// The current step goes on; for the inner loops of the steps and of the file
// layers. Nothing outside a scope, so tests and benchmarks pay one test.
void StillWorking();

}  // namespace qs
