#include "question_store/progress.h"

namespace qs {

ProgressReport::ProgressReport(const Progress& progress, int32_t total)
    : progress_(progress), total_(total) {
  if (progress_) progress_(done_, total_);
}

void ProgressReport::StepDone() noexcept {
  ++done_;
  if (progress_) progress_(done_, total_);
}

void ProgressReport::StillWorking() noexcept {
  if (progress_) progress_(done_, total_);
}

}  // namespace qs
