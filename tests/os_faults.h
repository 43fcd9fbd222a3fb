// Faults put into the file layer's system calls: a call table for this
// platform that fails the Nth call of one name in one way, and a file layer
// over it. The same fault kinds on both platforms; the call names are the
// platform's own.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "question_store/file_system_wrapper.h"

namespace testing_support {

enum class Fault {
  kError,            // fails at once, nothing done
  kErrorAfterBytes,  // read or write: half the bytes, then this handle fails
  kZeroRead,         // read: an early end of file
  kPartial,          // read or write: half the bytes, later calls fine
  kBusy,             // fails at once with a sharing violation (Windows)
  kExit,             // the process ends inside the call
};

// Exit status of a process ended by Fault::kExit.
inline constexpr int kKilledStatus = 99;

struct FaultPlan {
  FaultPlan(std::string call_name, Fault kind, int n)
      : call(std::move(call_name)), fault(kind), nth(n) {}

  std::string call;  // the call's name in the table; "*" is every call
  Fault fault;
  int nth;  // 1-based; 0 never fires

  int seen = 0;
  bool fired = false;
  std::string current_op;  // the file layer operation under way
  std::string op_at_fault;

  // Counts a call of `name`; true when this one is to fail.
  bool Hit(const char* name) {
    if (call != "*" && call != name) return false;
    if (++seen != nth) return false;
    fired = true;
    op_at_fault = current_op;
    return true;
  }
};

// The parts FileSystemOver owns, made before the wrapper that uses them.
template <typename Calls>
struct CallsAndLayer {
  template <typename Make, typename... Args>
  explicit CallsAndLayer(Make make, Args&&... args)
      : calls(std::forward<Args>(args)...), layer(make(calls)) {}
  Calls calls;
  std::unique_ptr<qs::FileSystem> layer;
};

// A file layer that owns the call table under it.
template <typename Calls>
class FileSystemOver : private CallsAndLayer<Calls>, public qs::FileSystemWrapper {
 public:
  template <typename Make, typename... Args>
  explicit FileSystemOver(Make make, Args&&... args)
      : CallsAndLayer<Calls>(make, std::forward<Args>(args)...),
        qs::FileSystemWrapper(*this->layer) {}
  Calls& table() { return this->calls; }
};

// The real file layer over a call table that follows `plan`, which must
// outlive it.
std::unique_ptr<qs::FileSystem> MakeFaultyFileSystem(FaultPlan& plan);

// The fault kinds the calls of this platform are tried with.
struct FaultCase {
  const char* call;
  Fault fault;
};
const std::vector<FaultCase>& FaultCases();

// Runs this test program again with `args`; gives its exit status.
int RunSelf(const std::vector<std::string>& args);

// The child of the kill test: the update in `folder` (without its final
// separator), ended inside the Nth system call. 0 when the run completed.
int KilledRun(int nth, const std::string& folder);

// Faults in a replace of the index (a file named "kysymys.lst"), as the
// calls of this platform meet them.
enum class IndexReplaceFault {
  kMarkFails,     // no file can be made read-only, and the rename onto the index
                  // deletes the old index and then fails
  kEndsInRename,  // the rename onto the index deletes the old index, and the
                  // process ends there (a FAT stick that loses power in between)
  kTornRename,    // the rename onto the index deletes the old index and then fails
                  // (a share or a stick that does not replace atomically)
  kMarkStays,     // the index, once in place, cannot be made writable
};

// The real file layer over the calls of this platform with `fault`.
std::unique_ptr<qs::FileSystem> MakeIndexReplaceFaultFileSystem(IndexReplaceFault fault);

// The real file layer over the calls of this platform where, once the index
// has been replaced, no folder can be flushed (a disk that fails to write its
// folder entries).
std::unique_ptr<qs::FileSystem> MakeFolderFlushFailingFileSystem();

// The child of the test that ends a run inside the index's rename: the
// update in `folder` (without its final separator) over
// IndexReplaceFault::kEndsInRename. 0 when the run completed.
int EndedInIndexRename(const std::string& folder);

}  // namespace testing_support
