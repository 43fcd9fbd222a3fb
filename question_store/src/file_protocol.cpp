#include "file_protocol.h"

#include <algorithm>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "question_store/paths.h"
#include "question_store/progress.h"
#include "temp_names.h"

namespace qs {

namespace {

using Seen = FilePrimitives::Seen;

// Reads and writes go in pieces this large, so a run's progress is told
// between them even on a slow disk.
constexpr size_t kChunk = size_t{1} << 20;
// A virus scanner that has just opened a file makes a rename or a delete
// fail for a moment: it is tried again briefly.
constexpr int kTries = 5;
constexpr unsigned kRetryPauseMs = 25;

// The temporary files of both kinds, for a search.
constexpr char kAnyTempPattern[] = "~*";

}  // namespace

ProtocolFileSystem::ProtocolFileSystem(std::unique_ptr<FilePrimitives> sys,
                                       Confinement::Rules rules)
    : sys_(std::move(sys)), confinement_(rules), root_(*sys_) {}

std::wstring ProtocolFileSystem::Confine(const std::wstring& folder) {
  held_.clear();
  root_.Close();
  std::wstring final;
  if (!folder.empty()) {
    // Held while confined, where a system can: the folder cannot be renamed
    // or removed, so nothing takes its name meanwhile. Where another
    // program's open keeps it from being held, or this user may not list
    // it, it is only looked at: every operation then checks its own place.
    // A place that cannot be told confines to nothing; it never lifts the
    // confinement.
    *root_.put() = sys_->OpenToHold(folder);
    if (!root_.valid()) *root_.put() = sys_->OpenToLook(folder);
    if (!root_.valid() || !sys_->FinalPath(root_.get(), &final)) final.clear();
    if (!sys_->HoldsFolders()) root_.Close();
  }
  return confinement_.Set(folder, final);
}

Placement ProtocolFileSystem::PlaceOf(const std::wstring& path) {
  if (!confinement_.active()) return Placement::kInPlace;
  if (confinement_.undecided()) return Placement::kUnknown;
  if (!confinement_.Beneath(path)) return Placement::kElsewhere;
  // The longest part of the path that exists tells where it leads; the
  // folders on its way are held, as a write or delete there holds them.
  {
    OpenFile h(*sys_, sys_->OpenToLook(path));
    if (h.valid()) {
      std::wstring final;
      if (!sys_->FinalPath(h.get(), &final)) return Placement::kUnknown;
      if (!confinement_.Holds(path, final)) return Placement::kElsewhere;
      uint32_t names = 0;
      if (!sys_->NamesOf(h.get(), &names)) return Placement::kUnknown;
      return names == 1 ? Placement::kInPlace : Placement::kSecondName;
    }
    if (!(sys_->LastError() & FilePrimitives::kNotThere)) return Placement::kUnknown;
  }
  std::wstring place = path;
  for (;;) {
    while (!place.empty() && (place.back() == L'\\' || place.back() == L'/')) place.pop_back();
    place = qs::FolderOf(place, kSlashes);
    if (place.size() < confinement_.folder().size()) return Placement::kInPlace;
    const Placement found = HoldPlace(place);
    if (found != Placement::kUnknown || !(sys_->LastError() & FilePrimitives::kNotThere))
      return found;
  }
}

IoResult ProtocolFileSystem::ReadWhole(const std::wstring& path, std::string* bytes) {
  OpenFile h(*sys_, sys_->OpenToRead(path));
  if (!h.valid() || !InPlace(h, path)) return IoResult::kOpenFailed;
  uint64_t size = 0;
  if (!sys_->SizeOf(h.get(), &size)) return IoResult::kOpenFailed;
  std::string data;
  try {
    if (size > data.max_size()) throw std::bad_alloc();
    data.resize(static_cast<size_t>(size));
  } catch (const std::length_error&) {
    throw std::bad_alloc();
  }
  // Whole or not at all: an error or an early end part-way is a failed
  // read, never a shorter file.
  size_t got = 0;
  while (got < data.size()) {
    const size_t read = sys_->Read(h.get(), data.data() + got, std::min(data.size() - got, kChunk));
    if (read == 0) return IoResult::kOpenFailed;
    got += read;
    if (progress_ != nullptr) progress_->StillWorking();
  }
  bytes->swap(data);
  return IoResult::kOk;
}

IoResult ProtocolFileSystem::WriteWhole(const std::wstring& path, const std::string& bytes,
                                        WriteMode mode, KeptCopy kept) {
  const std::wstring folder = sys_->FolderOf(path);
  if (!Hold(folder)) return IoResult::kCreateFailed;
  Target old;
  if (ProbeTarget(path, mode, &old, /*size=*/nullptr) != IoResult::kOk)
    return IoResult::kCreateFailed;
  std::wstring temp;
  FilePrimitives::Handle raw = FilePrimitives::kNoHandle;
  for (unsigned n = 0; n < kTempNameTries && raw == FilePrimitives::kNoHandle; ++n) {
    temp = sys_->Reachable(folder + Widen(TempName(n, kept)));
    raw = sys_->CreateHeld(temp);
    if (raw == FilePrimitives::kNoHandle && !(sys_->LastError() & FilePrimitives::kTaken)) break;
  }
  OpenFile h(*sys_, raw);
  if (!h.valid()) return IoResult::kCreateFailed;
  // Made new in a folder held in place, no link can stand at its name;
  // where the folder is not held (a system that holds none, or another
  // program's open kept it from being held), its place is looked at.
  if (!held_.count(folder) && !InPlace(h, temp)) {
    h.Close();
    RemoveOwn(temp);
    return IoResult::kCreateFailed;
  }
  const bool written = WriteAll(h, bytes.data(), bytes.size()) && sys_->Flush(h.get());
  if (!h.Close() || !written) {
    RemoveOwn(temp);
    return IoResult::kShortWrite;
  }
  return MoveIntoPlace(temp, path, folder, old, mode, kept, bytes);
}

IoResult ProtocolFileSystem::ProbeWrite(const std::wstring& path, WriteMode mode, uint64_t* size) {
  *size = 0;
  const std::wstring folder = sys_->FolderOf(path);
  if (!Hold(folder)) return IoResult::kCreateFailed;
  Target old;
  if (ProbeTarget(path, mode, &old, size) != IoResult::kOk) return IoResult::kCreateFailed;
  // The temporary file is made in the target's folder: it must be a folder
  // that lets this user add a file.
  if (sys_->Look(folder) != Seen::kFolder || !sys_->MayAddFile(folder))
    return IoResult::kCreateFailed;
  return IoResult::kOk;
}

bool ProtocolFileSystem::FreeSpace(const std::wstring& folder, uint64_t* free_bytes,
                                   uint64_t* unit) {
  return sys_->FreeSpace(folder, free_bytes, unit);
}

IoResult ProtocolFileSystem::FindKeptCopy(const std::wstring& path, std::wstring* copy) {
  const std::wstring folder = sys_->FolderOf(path);
  copy->clear();
  if (!Hold(folder)) return IoResult::kCreateFailed;
  Entry newest;
  if (!NewestKeptCopy(folder, &newest)) return IoResult::kCreateFailed;
  if (newest.name.empty()) return IoResult::kOk;
  // The move never replaces, and needs what the system asks of a rename.
  if (Present(path) || !sys_->MayMove(folder + newest.name)) return IoResult::kCreateFailed;
  *copy = folder + newest.name;
  return IoResult::kOk;
}

IoResult ProtocolFileSystem::RestoreKept(const std::wstring& path) {
  const std::wstring folder = sys_->FolderOf(path);
  if (!Hold(folder)) return IoResult::kCreateFailed;
  Entry newest;
  if (!NewestKeptCopy(folder, &newest)) return IoResult::kCreateFailed;
  if (newest.name.empty()) return IoResult::kOk;
  const std::wstring copy = folder + newest.name;
  // Held through the rename: the mark comes off the file that was moved.
  OpenFile held(*sys_);
  if (!HoldToMark(held, copy)) return IoResult::kCreateFailed;
  // Without replacing: a file that is at the path by now stays, and so does
  // the kept copy.
  if (!Move(copy, path, /*replace=*/false)) return IoResult::kCreateFailed;
  pending_folders_.insert(folder);
  // Read-only only marked it as kept; what the old file handed on stays.
  if (!sys_->SetMarks(held.get(), path, newest.marks, /*read_only=*/false))
    return IoResult::kCreateFailed;
  return IoResult::kOk;
}

bool ProtocolFileSystem::IsFile(const std::wstring& path) {
  // Only a name that is not there is absent; when the test itself fails
  // the read that follows reports it, rather than an index being made anew
  // over one that may exist.
  const Seen seen = sys_->Look(path);
  return seen == Seen::kFile || seen == Seen::kUnknown;
}

void ProtocolFileSystem::Delete(const std::wstring& path) {
  // Copies must be durable before any source goes; when a folder flush
  // fails the file is kept, and the flush is tried again at the next one.
  if (!FlushPendingFolders()) return;
  if (Hold(sys_->FolderOf(path))) DeleteInPlace(path);
}

void ProtocolFileSystem::RemoveLeftovers(const std::wstring& folder,
                                         const std::wstring& restorable_target) {
  if (!Hold(folder)) return;
  std::vector<Entry> entries;
  sys_->List(folder, kAnyTempPattern, &entries);
  std::optional<bool> target_there;  // looked at once, when first needed
  for (const Entry& e : entries) {
    // A kept only copy is read-only; a writer that is still running holds
    // its file.
    if (!IsTempName(std::wstring_view(e.name)) || !e.plain || e.read_only) continue;
    // While the target is missing, a restorable write's file may be its
    // only complete copy (one whose mark never reached the disk).
    if (IsTempName(std::wstring_view(e.name), KeptCopy::kRestorable)) {
      if (!target_there) target_there = sys_->Look(restorable_target) == Seen::kFile;
      if (!*target_there) continue;
    }
    DeleteUnlessHeld(folder + e.name, /*marked=*/false);
  }
}

IoResult ProtocolFileSystem::FlushWritten() {
  return FlushPendingFolders() ? IoResult::kOk : IoResult::kShortWrite;
}

// What would stop a create before any temporary file exists: a real
// exclusive open of an existing target shows every reason (a folder, held
// open elsewhere, no right), and a target that is there for kCreateNew, is
// not where its name says or is read-only stops it too. *old: the target's;
// *size (when given): its bytes.
IoResult ProtocolFileSystem::ProbeTarget(const std::wstring& path, WriteMode mode, Target* old,
                                         uint64_t* size) {
  OpenFile probe(*sys_, sys_->OpenToProbe(path));
  if (!probe.valid()) {
    return sys_->LastError() & FilePrimitives::kNoFile ? IoResult::kOk : IoResult::kCreateFailed;
  }
  if (mode == WriteMode::kCreateNew || !InPlace(probe, path)) return IoResult::kCreateFailed;
  bool read_only = false;
  if (!sys_->MarksOf(probe.get(), path, &old->marks, &read_only)) return IoResult::kCreateFailed;
  // Windows opens a read-only file for writing for no one, and refuses to
  // rename over one; under Wine, and natively, root may open it, and whether
  // the rename then fails depends on the system. Read-only stays read-only
  // for all.
  if (read_only) return IoResult::kCreateFailed;
  old->exists = true;
  // Replacing a file frees its space only when no other name keeps it.
  uint64_t bytes = 0;
  if (size != nullptr && OneName(probe) && sys_->SizeOf(probe.get(), &bytes)) *size = bytes;
  return IoResult::kOk;
}

bool ProtocolFileSystem::WriteAll(OpenFile& file, const char* p, size_t n) {
  while (n > 0) {
    const size_t written = sys_->Write(file.get(), p, std::min(n, kChunk));
    if (written == 0) return false;
    p += written;
    n -= written;
    if (progress_ != nullptr) progress_->StillWorking();
  }
  return true;
}

// A rename that replaces atomically (MoveFileEx without copying is one on
// the same volume, as rename() is) puts the new file in place or leaves the
// target as it was. ReplaceFile is not used: it moves the old file away from
// its name first, and when the last rename then fails (seen under Wine on a
// disk that refuses it) the old file is left under another name, the target
// name empty. What the old file hands on is carried over.
IoResult ProtocolFileSystem::MoveIntoPlace(const std::wstring& temp, const std::wstring& target,
                                           const std::wstring& folder, const Target& old,
                                           WriteMode mode, KeptCopy kept,
                                           const std::string& bytes) {
  const bool restorable = kept == KeptCopy::kRestorable;
  // Held, where marks are set through a handle, from the first mark through
  // the rename: the mark comes off the file that was moved.
  OpenFile held(*sys_);
  FilePrimitives::Marks marks = old.marks;  // what the new file carries once in place
  if (restorable) {
    // Whole, it is marked as kept before it takes the target's name, and
    // the mark is made durable: FAT removes the old entry and renames in two
    // folder updates, and a power cut may come between them.
    const bool marked = HoldToMark(held, temp) &&
                        (old.exists || sys_->MarksOfNew(held.get(), &marks)) &&
                        sys_->SetMarks(held.get(), temp, marks, /*read_only=*/true);
    const bool durable =
        marked && (sys_->MarksInFolder() ? FlushFolder(folder) : sys_->Flush(held.get()));
    if (!durable) {
      RemoveMarked(temp);
      return IoResult::kCreateFailed;
    }
  } else if (old.exists && marks != 0 && HoldToMark(held, temp)) {
    sys_->SetMarks(held.get(), temp, marks, /*read_only=*/false);
  }
  // Without replacing, the rename fails when a file has appeared at the
  // target since the probe.
  if (Move(temp, target, /*replace=*/mode == WriteMode::kReplace)) {
    pending_folders_.insert(folder);
    if (!restorable) return IoResult::kOk;
    // The mark comes off; what the old file handed on stays. When it
    // cannot, the new file stays in place, read-only, and the write fails.
    if (!sys_->SetMarks(held.get(), target, marks, /*read_only=*/false))
      return IoResult::kCreateFailed;
    RemoveEarlierCopies(folder, bytes);
    return IoResult::kOk;
  }
  // A target that had a file and has none now (a file system that does not
  // replace atomically: a network share, FUSE) leaves the temporary file the
  // only complete copy: it stays, read-only, so that no later run takes it
  // for a leftover.
  if (old.exists && !Present(target) && Present(temp)) {
    if (!restorable && HoldToMark(held, temp))
      sys_->SetMarks(held.get(), temp, marks, /*read_only=*/true);
    return IoResult::kCreateFailed;
  }
  if (restorable) {
    RemoveMarked(temp);
  } else {
    RemoveOwn(temp);
  }
  return IoResult::kCreateFailed;
}

// Once a restorable write's file (holding `written`) is in place, the
// temporary files earlier such writes left in its folder are older: they
// go once it is durable, a kept copy only when the new file holds every name
// it holds (one whose place another program filled may hold names nothing
// else has), and never one that a running writer holds.
void ProtocolFileSystem::RemoveEarlierCopies(const std::wstring& folder,
                                             const std::string& written) {
  std::vector<Entry> entries;
  sys_->List(folder, TempNamePattern(KeptCopy::kRestorable), &entries);
  std::vector<Entry> earlier;
  for (Entry& e : entries)
    if (IsTempName(std::wstring_view(e.name), KeptCopy::kRestorable) && e.plain &&
        IsInPlace(folder + e.name))
      earlier.push_back(std::move(e));
  if (earlier.empty() || !FlushPendingFolders()) return;
  for (const Entry& e : earlier) {
    const std::wstring name = folder + e.name;
    if (!e.read_only) {
      DeleteUnlessHeld(name, /*marked=*/false);
      continue;
    }
    std::string copy;
    if (ReadWhole(name, &copy) == IoResult::kOk && NamesAllIn(copy, written))
      DeleteUnlessHeld(name, /*marked=*/true);
  }
}

// The newest (by last write) kept copy of restorable writes in `folder`,
// none when there is none; false when the folder cannot be searched to its
// end.
bool ProtocolFileSystem::NewestKeptCopy(const std::wstring& folder, Entry* newest) {
  std::vector<Entry> entries;
  switch (sys_->List(folder, TempNamePattern(KeptCopy::kRestorable), &entries)) {
    case FilePrimitives::Listed::kNone: return true;
    // A search that ends early cannot tell that no newer copy is there.
    case FilePrimitives::Listed::kPart: return false;
    case FilePrimitives::Listed::kWhole: break;
  }
  for (Entry& e : entries) {
    // Only the layer makes a temporary file read-only, and only to keep it.
    if (IsTempName(std::wstring_view(e.name), KeptCopy::kRestorable) && e.plain && e.read_only &&
        !e.held && (newest->name.empty() || e.time > newest->time) && IsInPlace(folder + e.name))
      *newest = std::move(e);
  }
  return true;
}

// True when what `file` has open is the place `path` names beneath the
// confined folder; true when not confined.
bool ProtocolFileSystem::InPlace(const OpenFile& file, const std::wstring& path) {
  if (!confinement_.active()) return true;
  std::wstring final;
  return sys_->FinalPath(file.get(), &final) && confinement_.Holds(path, final);
}

// The same for a file or folder looked at by name, which must also have
// no other name: a kept copy is read and its marks changed.
bool ProtocolFileSystem::IsInPlace(const std::wstring& path) {
  if (!confinement_.active()) return true;
  OpenFile h(*sys_, sys_->OpenToLook(path));
  return h.valid() && InPlace(h, path) && OneName(h);
}

// True when what `file` has open has no other name.
bool ProtocolFileSystem::OneName(const OpenFile& file) {
  uint32_t names = 0;
  return sys_->NamesOf(file.get(), &names) && names == 1;
}

// Looks at `folder` and, where folders can be held, holds it open until the
// confinement ends once it is seen where its name says: no one can then
// rename or remove it, so no link takes its place while the run works in it.
// kElsewhere when it is not where its name says; kUnknown when it cannot be
// opened (the error kept for LastError). Not confined: kInPlace, nothing
// held.
Placement ProtocolFileSystem::HoldPlace(const std::wstring& folder) {
  if (!confinement_.active() || held_.count(folder)) return Placement::kInPlace;
  OpenFile h(*sys_, sys_->OpenToHold(folder));
  bool held = h.valid();
  // One that another program's open keeps from being held is looked at
  // alone; each operation in it then checks its own place.
  if (!held) *h.put() = sys_->OpenToLook(folder);
  if (!h.valid()) return Placement::kUnknown;
  if (!InPlace(h, folder)) return Placement::kElsewhere;
  if (held && sys_->HoldsFolders()) held_.emplace(folder, std::move(h));
  return Placement::kInPlace;
}

// Holds `name` so that its marks can be set, once.
bool ProtocolFileSystem::HoldToMark(OpenFile& held, const std::wstring& name) {
  return held.valid() || sys_->HoldToMark(name, held.put());
}

// True only when something is seen at `name`.
bool ProtocolFileSystem::Present(const std::wstring& name) {
  const Seen seen = sys_->Look(name);
  return seen != Seen::kNotThere && seen != Seen::kUnknown;
}

bool ProtocolFileSystem::Move(const std::wstring& from, const std::wstring& to, bool replace) {
  for (int attempt = 0;; ++attempt) {
    if (sys_->Rename(from, to, replace)) return true;
    if (attempt + 1 >= kTries || !(sys_->LastError() & FilePrimitives::kPassing)) return false;
    sys_->Pause(kRetryPauseMs);
  }
}

// Removes a temporary file of our own.
void ProtocolFileSystem::RemoveOwn(const std::wstring& name) {
  for (int attempt = 0;; ++attempt) {
    if (sys_->Unlink(name) || (sys_->LastError() & FilePrimitives::kNoFile)) return;
    if (attempt + 1 >= kTries) return;
    sys_->Pause(kRetryPauseMs);
  }
}

// The same for one marked read-only, where it is in place.
void ProtocolFileSystem::RemoveMarked(const std::wstring& name) {
  if (!IsInPlace(name)) return;
  sys_->Unmark(name);
  RemoveOwn(name);
}

// Deletes the file at `path` when it is there in place: a link that leads
// elsewhere is left alone, and so is what it leads to.
void ProtocolFileSystem::DeleteInPlace(const std::wstring& path) {
  if (!confinement_.active()) {
    sys_->Unlink(path);
    return;
  }
  // Open while it is deleted: the name checked is the file deleted.
  OpenFile h(*sys_, sys_->OpenToLook(path));
  if (h.valid() && InPlace(h, path)) sys_->Unlink(path);
}

// The same for a temporary file another write left, unless a running
// writer still holds it; `marked`: one marked read-only.
void ProtocolFileSystem::DeleteUnlessHeld(const std::wstring& path, bool marked) {
  OpenFile h(*sys_, sys_->OpenUnlessHeld(path));
  // A file with another name is left as it is, its marks too: they are
  // those of a file elsewhere.
  if (!h.valid() || !InPlace(h, path) || !OneName(h)) return;
  if (!marked) {
    sys_->Unlink(path);
    return;
  }
  sys_->Unmark(path);
  RemoveOwn(path);
}

// Makes the entries of a folder durable. A folder that is gone holds
// nothing to keep, and a file system that cannot flush a folder at all says
// so and has nothing more to offer.
bool ProtocolFileSystem::FlushFolder(const std::wstring& folder) {
  OpenFile dir(*sys_, sys_->OpenToFlush(folder));
  if (!dir.valid())
    return sys_->LastError() & (FilePrimitives::kNotThere | FilePrimitives::kUnsupported);
  return sys_->Flush(dir.get()) || (sys_->LastError() & FilePrimitives::kUnsupported);
}

// Makes the renames into each folder written since the last delete
// durable: one folder flush for a series of writes, not one a file.
bool ProtocolFileSystem::FlushPendingFolders() {
  for (auto it = pending_folders_.begin(); it != pending_folders_.end();) {
    if (!FlushFolder(*it)) return false;
    it = pending_folders_.erase(it);
  }
  return true;
}

// Never destroyed: no file work runs at the program's end, where a failure
// could not be reported (the run flushes what it wrote itself).
FileSystem& DefaultFileSystem() {
  static FileSystem* const fs = MakeSystemFileSystem().release();
  return *fs;
}

}  // namespace qs
