// The system calls beneath the file layer's protocol (file_protocol.h): each
// system gives these, thin over its own call table, and decides nothing of
// the protocol; the protocol is written once, over them. Paths are wide text,
// as the file layer takes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qs {

class FilePrimitives {
 public:
  // A file or folder open: a HANDLE on Windows, a descriptor natively.
  using Handle = std::intptr_t;
  static constexpr Handle kNoHandle = -1;

  // What the call that failed last met, as bits: an error may be more than
  // one.
  enum ErrorBits : unsigned {
    kNoFile = 1u << 0,       // the name is not in its folder
    kNotThere = 1u << 1,     // it, or a folder on its way, is not there, or no name leads there
    kTaken = 1u << 2,        // a file of that name is there already
    kPassing = 1u << 3,      // another program has it open for a moment (a virus scanner)
    kUnsupported = 1u << 4,  // the file system does not do this
  };

  // What stands at a name, seen without opening it.
  enum class Seen { kFile, kFolder, kOther, kNotThere, kUnknown };

  // What a replaced file hands on to the file that takes its name, in the
  // system's own bits: attributes on Windows, the mode with the owner's
  // write natively.
  using Marks = std::uint32_t;

  // An entry of a folder, as a listing shows it.
  struct Entry {
    std::wstring name;       // in the folder
    bool plain = false;      // a file: not a folder, nor a link
    bool read_only = false;  // marked read-only
    bool held = false;       // a running writer holds it (natively, by its lock)
    std::uint64_t time = 0;  // the last write, in the system's units
    Marks marks = 0;         // what it hands on once in place
  };

  enum class Listed {
    kWhole,  // every entry that matches
    kPart,   // the search ended early: the entries found until then
    kNone,   // no such folder, or nothing in it matches
  };

  virtual ~FilePrimitives() = default;

  // The bits of the error of the call that failed last; asked at once.
  virtual unsigned LastError() = 0;

  // The folder of a file's path, ending with its separator.
  virtual std::wstring FolderOf(const std::wstring& path) = 0;
  // The spelling under which a name the layer makes (a temporary file's,
  // longer than its target's) can always be opened.
  virtual std::wstring Reachable(const std::wstring& name) = 0;
  // True where a folder held open can be neither renamed nor removed.
  virtual bool HoldsFolders() = 0;
  // True where a read-only mark is written with the folder's entries (FAT
  // keeps attributes there), false where with the file.
  virtual bool MarksInFolder() = 0;

  // Opens; kNoHandle on failure.
  virtual Handle OpenToRead(const std::wstring& path) = 0;  // others may read, not write
  // A file or folder, only to say where it is; shared with everyone.
  virtual Handle OpenToLook(const std::wstring& path) = 0;
  // A folder, only to say where it is; where folders can be held, open so
  // that no one renames or removes it.
  virtual Handle OpenToHold(const std::wstring& folder) = 0;
  // An existing file that is not a folder, exclusively and for writing, as
  // a write opens its target: kNoFile when no file is there.
  virtual Handle OpenToProbe(const std::wstring& path) = 0;
  // A folder, to flush its entries.
  virtual Handle OpenToFlush(const std::wstring& folder) = 0;
  // A file to be deleted, unless a running writer holds it.
  virtual Handle OpenUnlessHeld(const std::wstring& path) = 0;
  // A new file, for writing, never one that is there (kTaken), held while
  // it is open: another process's sweep leaves it.
  virtual Handle CreateHeld(const std::wstring& path) = 0;
  // False when the close itself failed (the handle is gone either way).
  virtual bool Close(Handle h) = 0;

  // On what is open.
  virtual bool FinalPath(Handle h, std::wstring* final) = 0;  // links resolved
  virtual bool SizeOf(Handle h, std::uint64_t* size) = 0;
  // How many names (hard links) what is open has; a folder has one.
  virtual bool NamesOf(Handle h, std::uint32_t* names) = 0;
  // Bytes moved; 0 when the call failed or the file ended.
  virtual std::size_t Read(Handle h, char* buf, std::size_t n) = 0;
  virtual std::size_t Write(Handle h, const char* buf, std::size_t n) = 0;
  virtual bool Flush(Handle h) = 0;
  // The marks of the file at `path`, open as `h`, and whether it is
  // read-only.
  virtual bool MarksOf(Handle h, const std::wstring& path, Marks* marks, bool* read_only) = 0;

  // The read-only mark. Natively a mode is set through a descriptor, which
  // follows the file through a rename: HoldToMark opens one (and locks it,
  // as CreateHeld does); Windows marks by name and gives kNoHandle.
  virtual bool HoldToMark(const std::wstring& name, Handle* held) = 0;
  // The marks a new file carries of its own, where no file hands it any.
  virtual bool MarksOfNew(Handle held, Marks* marks) = 0;
  // Gives the file `name`, held as `held`, the marks `marks`, read-only or
  // not.
  virtual bool SetMarks(Handle held, const std::wstring& name, Marks marks, bool read_only) = 0;
  // Takes the read-only mark off `name` where the system refuses to delete
  // a marked file.
  virtual void Unmark(const std::wstring& name) = 0;

  // Names.
  virtual Seen Look(const std::wstring& path) = 0;
  virtual bool Rename(const std::wstring& from, const std::wstring& to, bool replace) = 0;
  virtual bool Unlink(const std::wstring& path) = 0;
  // The entries of `folder` whose names match `pattern` (a prefix and "*"),
  // among others that the system takes for a match.
  virtual Listed List(const std::wstring& folder, const std::string& pattern,
                      std::vector<Entry>* entries) = 0;
  // Whether this user may add a file to `folder`.
  virtual bool MayAddFile(const std::wstring& folder) = 0;
  // Whether `copy` can be renamed within its folder now.
  virtual bool MayMove(const std::wstring& copy) = 0;
  virtual bool FreeSpace(const std::wstring& folder, std::uint64_t* free_bytes,
                         std::uint64_t* unit) = 0;

  // Waits before a call is tried again.
  virtual void Pause(unsigned ms) = 0;
};

}  // namespace qs
