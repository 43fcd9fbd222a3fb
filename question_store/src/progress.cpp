/*
 * Counts finished steps and passes count and total to the callback, if one is set; StillWorking
 * repeats the count unchanged.
 */
#include "question_store/progress.h"

namespace qs {

RunProgress::RunProgress(const ProgressCallback& progress, int32_t total)
    : progress_(progress), total_(total) {
  if (progress_) progress_(done_, total_);
}

void RunProgress::StepDone() noexcept {
  ++done_;
  if (progress_) progress_(done_, total_);
}

void RunProgress::StillWorking() noexcept {
  if (progress_) progress_(done_, total_);
}

}  // namespace qs
