#include "question_store/progress.h"

namespace qs {
namespace {

thread_local ProgressScope* current = nullptr;

}  // namespace

ProgressScope::ProgressScope(const Progress& progress, int32_t total)
    : progress_(progress), total_(total), outer_(current) {
  if (!progress_) return;
  progress_(done_, total_);
  current = this;
}

ProgressScope::~ProgressScope() {
  if (current == this) current = outer_;
}

void StepDone() {
  if (current == nullptr) return;
  ++current->done_;
  current->progress_(current->done_, current->total_);
}

void StillWorking() {
  if (current != nullptr) current->progress_(current->done_, current->total_);
}

}  // namespace qs
