// The file layer: the handful of file operations the question store needs.
// One protocol (src/file_protocol.h) over two systems' primitives: Win32
// (the product) and POSIX (native builds, where "\" in a path is taken as
// the separator). Paths are wide text (code_page.h), passed to the system
// unchanged. Operations report outcomes; the callers turn them into failures.
#pragma once

#include <cstdint>
#include <string>

#include "question_store/code_page.h"
#include "question_store/progress.h"

namespace qs {

enum class IoResult {
  kOk,
  kOpenFailed,    // read: missing, no right, held for writing elsewhere, a folder
  kCreateFailed,  // write could not start or finish: missing folder, read-only, held open,
                  // a folder, a file already there for kCreateNew
  kShortWrite,    // write started but the disk took fewer bytes
};

enum class WriteMode {
  kReplace,    // a file at the path is replaced
  kCreateNew,  // a file at the path, also one that appears during the write, stays; kCreateFailed
};

// What a later run can do with the copy a write keeps when it is the only
// complete one (see WriteWhole). The two kinds use temporary names of their
// own, so a kept copy says which kind it is.
enum class KeptCopy {
  kStays,       // it stays where it is, read-only
  kRestorable,  // RestoreKept puts it in place; at most one target a folder is written so
};

// Where a path leads, seen from the folder a run is confined to (Confine).
enum class Placement {
  kInPlace,     // what exists of it is where its name says, or it is not confined
  kElsewhere,   // a symbolic link, junction or mount point below the folder leads it elsewhere
  kSecondName,  // in place, but a file with more than one name: a hard link may lead in from
                // anywhere on its volume
  kUnknown,     // the system could not tell; the operation itself looks again
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Confines every later operation to `folder` (ending with its separator)
  // and the places beneath it, as they are now: an operation whose file or
  // folder a symbolic link, junction or mount point below `folder` would
  // take elsewhere (also one that a folder swapped for a link after the
  // look would take there) fails as that operation fails when the file is
  // missing or cannot be created, and a delete or a sweep leaves it alone.
  // Links that stay inside are refused as well: a name below `folder` is
  // the file of that name. Empty: no confinement. Gives the folder confined
  // before.
  virtual std::wstring Confine(const std::wstring& folder) = 0;

  // Whether the part of `path` that exists (the whole, or the folders on its
  // way) is reached where its name says, and whether a file there has other
  // names; kInPlace when not confined.
  virtual Placement PlaceOf(const std::wstring& path) = 0;

  // Opens an existing file for reading while others may read but not write
  // it, reads its whole content into *bytes and closes it. A read that
  // delivers fewer bytes than the file's size is kOpenFailed. On failure
  // *bytes is left unchanged. Tells the progress handler after each
  // piece read, so a run's progress is told during a long read. May throw
  // std::bad_alloc.
  virtual IoResult ReadWhole(const std::wstring& path, std::string* bytes) = 0;

  // Makes the file at path hold exactly `bytes`. Safe: the bytes go to a
  // temporary file in the same folder, are flushed to disk, and then take the
  // target's name by an atomic rename; a write that fails at any point
  // leaves the target as it was (or absent), but for the one case below
  // where the new file is in place, read-only. The temporary file is removed
  // after a failure, except in the one case where it is the only complete
  // copy (the target's old file is gone and the rename failed): then it is
  // kept, read-only, and never removed by RemoveLeftovers; `kept` says what a
  // later run may do with it. A KeptCopy::kRestorable write marks its
  // temporary file read-only as soon as it is whole, durably, before the
  // rename: a rename that a crash or a power cut splits after the old file
  // went leaves it kept as well. A mark that fails stops the write before the
  // rename (kCreateFailed). Once in place the file is writable again, with
  // what the old file handed on; when that fails, kCreateFailed, the new
  // file in place, read-only. The temporary files earlier such writes left
  // beside the target, kept copies included, are older than the file now in
  // place: they are removed once it is durable, never one that a running
  // writer holds. kCreateFailed when the target cannot be created or opened
  // exclusively for writing. The folder entry is durable at the latest
  // before the next Delete (the folder is flushed once for a series of
  // writes into it). Tells the progress handler after each piece
  // written, while the temporary file is open.
  virtual IoResult WriteWhole(const std::wstring& path, const std::string& bytes, WriteMode mode,
                              KeptCopy kept) = 0;

  // What WriteWhole(path, ..., mode, ...) would meet before its first byte,
  // found without changing anything: kCreateFailed when the target cannot be
  // opened exclusively for writing (read-only, held open, a folder, no
  // right), when a file is there for kCreateNew, or when its folder is
  // missing or refuses new files. *size: the bytes that replacing the file
  // there frees: its size, 0 when none is there or it has other names.
  virtual IoResult ProbeWrite(const std::wstring& path, WriteMode mode, uint64_t* size) = 0;

  // The bytes this user may still fill on the volume that holds `folder`,
  // and the volume's unit of allocation (a file takes whole units); false
  // when the system cannot tell.
  virtual bool FreeSpace(const std::wstring& folder, uint64_t* free_bytes, uint64_t* unit) = 0;

  // When no file is at `path` and path's folder holds kept copies of
  // KeptCopy::kRestorable writes, puts the newest of them (by last write) in
  // place, never over a file that is there by then, and makes it writable
  // again; the others stay. kOk when it is in place or there was none;
  // kCreateFailed when one is there but cannot be put in place, or when the
  // folder cannot be searched: then nothing has changed, unless only the
  // read-only mark could not be taken off (the copy is in place, read-only).
  // The folder entry is durable as a write's is.
  virtual IoResult RestoreKept(const std::wstring& path) = 0;

  // The kept copy RestoreKept(path) would put in place, found without
  // changing anything: kOk and *copy its full name, or empty when it would
  // put none; kCreateFailed when the folder cannot be searched or the copy
  // could not be moved (something at `path`, the copy held open without
  // delete sharing).
  virtual IoResult FindKeptCopy(const std::wstring& path, std::wstring* copy) = 0;

  // True when a file (not a folder) exists at exactly this path, hidden or
  // not. False only when the name is not there or is a folder: when the test
  // itself fails, true, so the read that follows reports the failure.
  virtual bool IsFile(const std::wstring& path) = 0;

  // Deletes the file; the outcome is not reported.
  virtual void Delete(const std::wstring& path) = 0;

  // Removes the temporary files that writes of an ended process left in
  // `folder` (a path ending with its separator), of both kinds; never one
  // that a running writer still holds, nor a kept only copy (a read-only
  // one), and those of KeptCopy::kRestorable writes only while a file is at
  // `restorable_target` (the target such writes replace): while none is
  // there, one of them may be its only complete copy. Outcomes are not
  // reported.
  virtual void RemoveLeftovers(const std::wstring& folder,
                               const std::wstring& restorable_target) = 0;

  // Makes the folder entries of the writes so far durable now (a Delete does
  // it first too); kShortWrite when a folder cannot be flushed.
  virtual IoResult FlushWritten() = 0;

  // The progress that reads and writes tell after each piece, while the
  // temporary file of a write is open; nullptr: none. A run sets it for its
  // duration and takes it away when it ends.
  virtual void SetProgressHandler(RunProgress* progress) = 0;
};

// The implementation for this platform; lives for the whole program.
FileSystem& DefaultFileSystem();

}  // namespace qs
