// Windows paths as Windows finds the files they name: made full, their
// folders made final, compared by name the way Windows opens them, and files
// and folders known by what they are (volume and file number).
#pragma once

#include <windows.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace winpath {

// The path made full as Windows makes it before opening it: from the current
// folder (or the drive's), "." and ".." resolved, trailing dots and blanks of
// the last component dropped. Empty when it cannot be made.
std::wstring FullPath(const std::wstring& path);

// A file or folder opened without access rights and with any sharing: it
// disturbs nobody's open and works on a file another program holds.
HANDLE OpenToLookAt(const std::wstring& path);

// The final path of an existing folder: long names, and the real place behind
// a subst or mapped drive, a junction or a symbolic link. Empty when the
// folder cannot be opened.
std::wstring FinalFolderPath(const std::wstring& folder);

// A full file path as the file is found: its folder by its final path, a
// short (8.3) name of an existing file made long. When the folder does not
// exist, the path as given.
std::wstring LongNameInFinalFolder(std::wstring path);

// A path in the form the name comparison (qs::RelationOf) reads: letters in
// upper case by the system's own rules (not the user's language), as UTF-8,
// which has no lead bytes.
std::string Comparable(const std::wstring& path);

// What a file or folder is: its volume and its number there. The 128-bit
// form where the file system gives one (ReFS numbers do not fit in 64 bits),
// else the 64-bit one; two identities are compared in a form both have.
struct Identity {
  DWORD volume = 0;
  ULONGLONG number = 0;
  bool wide = false;
  ULONGLONG wide_volume = 0;
  unsigned char wide_number[16] = {};
};
std::optional<Identity> IdentityOf(HANDLE handle);
std::optional<Identity> IdentityOf(const std::wstring& path);  // looked at, not opened for use
bool SameFile(const Identity& a, const Identity& b);

// The one name of an open file, when it has no other: its final path (links,
// junctions and drive letters on the way resolved) when the file has a single
// hard link and lies on a drive of this computer. Empty when it has more
// names, lies on a share (whose path may be another name of a file here), or
// when this cannot be told.
std::wstring OnlyName(HANDLE handle);

// A search for files and folders by what they are, through whole folder
// trees: every entry of a folder is read in one pass that gives its number
// without opening it, so a tree of many files costs a few calls per folder.
class TreeSearch {
 public:
  enum Result { kAbsent, kFound, kUnknown };

  explicit TreeSearch(std::vector<Identity> sought);

  // Whether `root`, or a file or folder anywhere below it, is one of those
  // sought. The root is followed wherever it leads; below it, links
  // (junctions, symbolic links, mount points) lead out of the tree and are
  // passed over. (Wine lists a Unix symbolic link to a file as that file.)
  // kUnknown when a folder in the tree cannot be read; a root that does not
  // exist is absent. Folders that an earlier call of this search read are
  // passed over.
  Result In(const std::wstring& root);

 private:
  bool IsSought(const Identity& id) const;

  std::vector<Identity> sought_;
  bool wide_ = false;           // a number sought needs the 128-bit entries
  std::set<std::string> read_;  // the folders read, by identity
};

// The folders a full path lies in, the nearest first: "C:\a\b\x" gives
// "C:\a\b", "C:\a", "C:\".
std::vector<std::wstring> FoldersAbove(const std::wstring& full);

}  // namespace winpath
