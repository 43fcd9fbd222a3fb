// The check of a delivery: what a run would meet, found without changing
// anything.
#pragma once

#include <exception>
#include <string>
#include <vector>

#include "question_store/code_page.h"
#include "question_store/file_system.h"
#include "question_store/line_list.h"
#include "question_store/paths.h"

namespace qs {

struct CheckReport {
  // The failure the run would stop at, as the run would throw it; empty when
  // the run would complete.
  std::exception_ptr failure;
  // Each further failure the run would meet past the first, in the run's
  // order, once each (messages without a full stop of their own).
  std::vector<std::wstring> further_failures;
  // What a run would complete with, while players would get other than the
  // delivery meant.
  std::vector<std::wstring> warnings;
};

// Runs the update as RunUpdate does, through a file layer that reads from
// `fs` but writes, renames and deletes nothing: each write is looked at
// instead (what FileSystem::ProbeWrite meets, and the free space the write
// takes beside its target at that point of the run). The failure is what
// the run would throw first. For the further failures the run is checked
// again with every refused entry left out, going on past each failure. Only
// reads and opens reach `fs`.
CheckReport CheckUpdate(const ProgramPlace& program, const LineList& update_list, FileSystem& fs);

// The warnings alone (see CheckReport::warnings), reading the entries with
// `is_lead_byte`'s code page.
std::vector<std::wstring> DeliveryWarnings(const ProgramPlace& program, const LineList& update_list,
                                           FileSystem& fs,
                                           LeadBytePredicate is_lead_byte = IsLeadByte);

}  // namespace qs
