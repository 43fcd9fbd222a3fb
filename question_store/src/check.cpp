#include "question_store/check.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <new>
#include <string_view>

#include "io_failures.h"
#include "path_components.h"
#include "question_store/entry_check.h"
#include "question_store/errors.h"
#include "question_store/file_system_wrapper.h"
#include "question_store/line_text.h"
#include "question_store/paths.h"
#include "question_store/run.h"

namespace qs {
namespace {

// What a dry run does when an operation would fail.
enum class OnFailure {
  kStop,         // tells the run the failure, which stops it where the run would stop
  kNoteAndGoOn,  // notes the failure and tells the run it is done, so it goes on
};

// A failure a dry run passed over; for a write the disk has no room for,
// the room its copy takes and the room left at that point of the run.
struct PassedOver {
  FileFailure failure;
  bool no_room = false;
  uint64_t takes = 0;
  int64_t left = 0;

  std::wstring Message() const {
    if (!no_room) return failure.Message();
    return L"Too little free space for " + failure.path + L": its copy takes " +
           std::to_wstring(takes) + L" bytes beside the file it replaces, and " +
           std::to_wstring(left) + L" are free at that point of the run (\"" + failure.Message() +
           L"\")";
  }
};

// The file layer of a dry run: reads go to the real layer, and every change
// is looked at instead of made. A write is what FileSystem::ProbeWrite finds
// before it (or, over a file the run wrote before, what the run's own file
// gives), then the free space it takes beside its target; putting a kept
// copy back is what FindKeptCopy finds, the copy then read as its target.
class DryRunFiles : public FileSystemWrapper {
 public:
  // Every write goes into `store` (the question folder) or below it.
  DryRunFiles(FileSystem& real, std::wstring store, OnFailure on_failure)
      : FileSystemWrapper(real), store_(std::move(store)), on_failure_(on_failure) {}

  // The failures passed over (OnFailure::kNoteAndGoOn), in the run's order.
  const std::vector<PassedOver>& passed_over() const { return passed_over_; }

  IoResult ReadWhole(const std::wstring& path, std::string* bytes) override {
    const auto it = written_.find(FileKey(path));
    const std::wstring& from =
        it != written_.end() && !it->second.read_from.empty() ? it->second.read_from : path;
    const IoResult r = base().ReadWhole(from, bytes);
    if (r == IoResult::kOk) return r;
    const IoResult told = Met(r, {FileFailure(FileOperation::kRead, path, r)});
    if (told == IoResult::kOk) bytes->clear();  // passed over: read as empty
    return told;
  }

  IoResult WriteWhole(const std::wstring& path, const std::string& bytes, WriteMode mode,
                      KeptCopy /*kept*/) override {
    uint64_t old_size = 0;
    IoResult r;
    const auto it = written_.find(FileKey(path));
    if (it != written_.end()) {
      // Written earlier in this run: the file there then is the run's own.
      r = mode == WriteMode::kCreateNew ? IoResult::kCreateFailed : IoResult::kOk;
      old_size = it->second.size;
    } else {
      r = base().ProbeWrite(path, mode, &old_size);
    }
    if (r != IoResult::kOk) return Met(r, {FileFailure(FileOperation::kWrite, path, r)});
    if (!Fits(bytes.size())) {
      return Met(IoResult::kShortWrite,
                 {FileFailure(FileOperation::kWrite, path, IoResult::kShortWrite),
                  /*no_room=*/true, Units(bytes.size()), Left()});
    }
    // The old file's space comes free once the new one has taken its name.
    used_ += static_cast<int64_t>(Units(bytes.size())) - static_cast<int64_t>(Units(old_size));
    written_[FileKey(path)] = Written{bytes.size(), {}};
    return IoResult::kOk;
  }

  IoResult RestoreKept(const std::wstring& path) override {
    const auto cannot = [&] {
      return Met(IoResult::kCreateFailed,
                 {FileFailure(FileOperation::kRestoreKept, path, IoResult::kCreateFailed)});
    };
    std::wstring copy;
    if (base().FindKeptCopy(path, &copy) != IoResult::kOk) return cannot();
    if (copy.empty()) return IoResult::kOk;
    // Put in place, the copy is read as the index, and its space is the
    // index's.
    std::string bytes;
    if (base().ReadWhole(copy, &bytes) != IoResult::kOk) {
      const IoResult told = cannot();
      if (told != IoResult::kOk) return told;
    }
    written_[FileKey(path)] = Written{bytes.size(), copy};
    return IoResult::kOk;
  }

  bool IsFile(const std::wstring& path) override {
    return written_.count(FileKey(path)) != 0 || base().IsFile(path);
  }

  // Nothing is removed, and nothing is told: a dry run leaves every file
  // where it is.
  void Delete(const std::wstring& /*path*/) override {}
  void RemoveLeftovers(const std::wstring& /*folder*/,
                       const std::wstring& /*restorable_target*/) override {}
  IoResult FlushWritten() override { return IoResult::kOk; }
  void SetProgressHandler(RunProgress* /*progress*/) override {}

 private:
  struct Written {
    uint64_t size;           // its bytes
    std::wstring read_from;  // a kept copy put in place; empty: a file the run wrote
  };

  // What the run is told of an operation that would fail with `result`:
  // stopping, that result; going on, done, with the failure noted.
  IoResult Met(IoResult result, PassedOver failure) {
    if (on_failure_ == OnFailure::kStop) return result;
    passed_over_.push_back(std::move(failure));
    return IoResult::kOk;
  }

  // The space a file of `bytes` takes: whole units of allocation.
  uint64_t Units(uint64_t bytes) {
    LookAtVolume();
    return unit_ == 0 ? bytes : (bytes + unit_ - 1) / unit_ * unit_;
  }

  // The free space left at this point of the run.
  int64_t Left() {
    LookAtVolume();
    return static_cast<int64_t>(free_) - used_;
  }

  // True when a new file of `bytes` fits beside the files there now.
  bool Fits(uint64_t bytes) {
    LookAtVolume();
    if (!space_known_) return true;
    return static_cast<int64_t>(Units(bytes)) <= Left();
  }

  // The store's volume's free space, looked at once, before the first write.
  void LookAtVolume() {
    if (looked_) return;
    looked_ = true;
    uint64_t free_bytes = 0;
    uint64_t unit = 0;
    if (base().FreeSpace(store_, &free_bytes, &unit) && unit != 0 &&
        free_bytes <= static_cast<uint64_t>(INT64_MAX)) {
      space_known_ = true;
      free_ = free_bytes;
      unit_ = unit;
    }
  }

  std::wstring store_;
  OnFailure on_failure_;
  std::vector<PassedOver> passed_over_;
  std::map<std::wstring, Written> written_;  // by FileKey: one file however it is spelled
  bool looked_ = false;
  bool space_known_ = false;
  uint64_t free_ = 0;
  uint64_t unit_ = 0;
  int64_t used_ = 0;  // what the run's writes so far took from the free space (less when freed)
};

// The message a failure would show; empty for one of no known kind.
std::wstring MessageOf(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const Failure& e) {
    return e.Message();
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  } catch (...) {
  }
  return {};
}

// Every failure the run would meet past `first`, once each: the refused
// entries, then those of a dry run of the rest that goes on past each.
std::vector<std::wstring> FurtherFailures(const ProgramPlace& program, const LineList& list,
                                          FileSystem& fs, const std::wstring& first) {
  std::vector<std::wstring> findings;
  const std::string program_name = ProgramName(program);
  const std::wstring& folder = program.folder;
  std::string safe;
  bool any_safe = false;
  {
    // One confinement for the look at every entry's place.
    ConfinedTo confined(fs, folder);
    for (int32_t i = 0; i < list.Count(); ++i) {
      const std::string& entry = list.Get(i);
      EntryRefusal refusal = CheckEntry(entry, program_name);
      if (refusal == EntryRefusal::kSafe) refusal = CheckEntryPlace(folder, entry, fs);
      if (refusal != EntryRefusal::kSafe) {
        findings.push_back(RefusalMessage(entry, refusal));
      } else {
        safe += entry;
        safe += "\r\n";
        any_safe = true;
      }
    }
  }
  if (any_safe) {
    LineList safe_list;
    safe_list.SetBytes(safe);
    DryRunFiles dry_run(fs, PathIn(folder, kQuestionFolderPrefix), OnFailure::kNoteAndGoOn);
    std::wstring stopped;  // a failure no dry run passes over
    try {
      RunUpdate(program, safe_list, dry_run);
    } catch (...) {
      stopped = MessageOf(std::current_exception());
    }
    for (const PassedOver& p : dry_run.passed_over()) findings.push_back(p.Message());
    if (!stopped.empty()) findings.push_back(stopped);
  }
  // Each once, and the first failure not again.
  std::vector<std::wstring> further;
  for (std::wstring& f : findings)
    if (f != first && std::find(further.begin(), further.end(), f) == further.end())
      further.push_back(std::move(f));
  return further;
}

std::wstring Quoted(std::string_view entry) { return L"\"" + FromCodePage(entry) + L"\""; }

std::wstring Bytes(uint64_t n) { return std::to_wstring(n) + (n == 1 ? L" byte" : L" bytes"); }

std::wstring Hex(unsigned char byte) {
  const wchar_t* digits = L"0123456789ABCDEF";
  return std::wstring{digits[byte >> 4], digits[byte & 15]};
}

// The warnings about a source's bytes: UTF-16 text, and a NUL byte, where
// the copy ends.
void ContentWarnings(std::string_view entry, const std::string& bytes,
                     std::vector<std::wstring>* warnings) {
  std::wstring utf16;
  if (bytes.size() >= 2 &&
      ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF')))
    utf16 = L" is UTF-16 text (byte-order mark " + Hex(static_cast<unsigned char>(bytes[0])) +
            L" " + Hex(static_cast<unsigned char>(bytes[1])) + L")";
  const size_t nul = bytes.find('\0');
  if (nul != std::string::npos) {
    warnings->push_back(L"Entry " + Quoted(entry) + (utf16.empty() ? L":" : utf16 + L";") +
                        L" a NUL byte stands at byte " + std::to_wstring(nul) +
                        L" (counted from 0), where the copy ends: it keeps the first " +
                        std::to_wstring(nul) + L" of the file's " + Bytes(bytes.size()) + L" (" +
                        std::to_wstring(bytes.size() - nul) + L" lost)");
  } else if (!utf16.empty()) {
    warnings->push_back(L"Entry " + Quoted(entry) + utf16 +
                        L": the game reads it a byte at a time, as other characters");
  }
}

// The warnings about an entry's name.
void NameWarnings(std::string_view entry, LeadBytePredicate is_lead_byte,
                  std::vector<std::wstring>* warnings) {
  if (!entry.empty() && (entry.back() == ' ' || entry.back() == '.')) {
    std::string_view opened = entry;
    while (!opened.empty() && (opened.back() == ' ' || opened.back() == '.'))
      opened.remove_suffix(1);
    warnings->push_back(L"Entry " + Quoted(entry) + L" ends with " +
                        (entry.back() == '.' ? L"a dot" : L"a blank") +
                        L", which Windows drops: the file read and written is " + Quoted(opened) +
                        L", while the index lists " + Quoted(entry));
  }
  for (size_t i = 0; i < entry.size();) {
    const size_t end = CharacterEnd(entry, i, is_lead_byte);
    if (end == entry.size() && end - i == 1 && is_lead_byte(static_cast<unsigned char>(entry[i]))) {
      warnings->push_back(L"Entry " + Quoted(entry) + L" ends with the byte 0x" +
                          Hex(static_cast<unsigned char>(entry[i])) +
                          L", the first half of a two-byte character of the system's code page, "
                          L"without its second half: it is not valid text, and the file Windows "
                          L"reads and writes is named otherwise than listed");
    }
    i = end;
  }
}

}  // namespace

std::vector<std::wstring> DeliveryWarnings(const ProgramPlace& program, const LineList& list,
                                           FileSystem& fs, LeadBytePredicate is_lead_byte) {
  std::vector<std::wstring> warnings;
  if (list.Count() > 0 && list.Get(0).compare(0, 3, "\xEF\xBB\xBF") == 0)
    warnings.push_back(
        L"update.pak starts with a UTF-8 byte-order mark (EF BB BF): the run takes its bytes as "
        L"part of the first entry, " +
        Quoted(list.Get(0)) + L", and looks for a file of that name");
  const std::wstring& folder = program.folder;
  const std::string program_name = ProgramName(program);
  // What a link in the game folder leads to is not looked at.
  ConfinedTo confined(fs, folder);
  std::map<std::string, int32_t> lines;   // entry -> its first line
  std::map<std::wstring, int32_t> files;  // FileKey -> the first line that names it
  for (int32_t i = 0; i < list.Count(); ++i) {
    const std::string& entry = list.Get(i);
    if (CheckEntry(entry, program_name, is_lead_byte) != EntryRefusal::kSafe) continue;
    const auto [at, first] = lines.emplace(entry, i + 1);
    if (!first) {
      warnings.push_back(L"Entry " + Quoted(entry) + L" is listed twice (lines " +
                         std::to_wstring(at->second) + L" and " + std::to_wstring(i + 1) +
                         L"): the index lists it once; another name may have been meant");
      continue;
    }
    const auto [same, new_file] = files.emplace(WindowsFileKey(FromCodePage(entry)), i + 1);
    if (!new_file) {
      const std::string& other = list.Get(same->second - 1);
      warnings.push_back(L"Entry " + Quoted(entry) + L" (line " + std::to_wstring(i + 1) +
                         L") names the same file as " + Quoted(other) + L" (line " +
                         std::to_wstring(same->second) +
                         L"), spelled otherwise: the index lists one question file under both "
                         L"names");
      continue;
    }
    NameWarnings(entry, is_lead_byte, &warnings);
    try {
      std::string source;
      if (fs.ReadWhole(PathIn(folder, entry), &source) != IoResult::kOk) continue;
      ContentWarnings(entry, source, &warnings);
      const std::wstring target = CopyPathIn(folder, entry);
      std::string existing;
      if (!fs.IsFile(target) || fs.ReadWhole(target, &existing) != IoResult::kOk) continue;
      LineText copy;
      copy.SetBytes(source);
      if (copy.Text() != existing)
        warnings.push_back(L"Entry " + Quoted(entry) + L" replaces " +
                           FromCodePage(kQuestionFolderPrefix + entry) +
                           L", which holds other content (" + Bytes(existing.size()) + L" now, " +
                           Bytes(copy.Text().size()) +
                           L" after the run); not a fault when the delivery means to change it");
    } catch (const std::bad_alloc&) {
    } catch (const Failure&) {
      // Too large to look at here; the run's own check reports it.
    }
  }
  return warnings;
}

CheckReport CheckUpdate(const ProgramPlace& program, const LineList& list, FileSystem& fs) {
  CheckReport report;
  {
    DryRunFiles dry_run(fs, PathIn(program.folder, kQuestionFolderPrefix), OnFailure::kStop);
    try {
      RunUpdate(program, list, dry_run);
    } catch (...) {
      report.failure = std::current_exception();
    }
  }
  if (report.failure)
    report.further_failures = FurtherFailures(program, list, fs, MessageOf(report.failure));
  report.warnings = DeliveryWarnings(program, list, fs);
  return report;
}

}  // namespace qs
