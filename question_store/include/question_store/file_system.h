// The file layer: the handful of file operations the question store needs.
// Two implementations: Win32 (the product) and POSIX (native builds, where
// "\" in a path is taken as the separator). Operations report outcomes; the
// callers turn them into failures.
#pragma once

#include <string>

namespace qs {

enum class IoResult {
  kOk,
  kOpenFailed,    // read: missing, no right, held for writing elsewhere, a folder
  kCreateFailed,  // write could not start: missing folder, read-only, held open, a folder
  kShortWrite,    // write started but the disk took fewer bytes
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens an existing file for reading while others may read but not write
  // it, reads its whole content into *bytes and closes it. A read that
  // delivers fewer bytes than the file's size is kOpenFailed. On failure
  // *bytes is left unchanged. May throw std::bad_alloc.
  virtual IoResult ReadWhole(const std::string& path, std::string* bytes) = 0;

  // Makes the file at path hold exactly `bytes`. Safe: the bytes go to a
  // temporary file in the same folder, are flushed to disk, and then take the
  // target's place by an atomic rename; a write that fails at any point
  // leaves the target as it was (or absent) and no temporary file behind. kCreateFailed when the target
  // cannot be created or opened exclusively for writing. The folder entry is
  // durable at the latest before the next Delete (POSIX flushes the folder
  // once for a series of writes into it; NTFS journals it).
  virtual IoResult WriteWhole(const std::string& path, const std::string& bytes) = 0;

  // True when a file (not a folder) exists at exactly this path, hidden or
  // not. False only when the name is not there or is a folder: when the test
  // itself fails, true, so the read that follows reports the failure.
  virtual bool IsFile(const std::string& path) = 0;

  // Deletes the file; the outcome is not reported.
  virtual void Delete(const std::string& path) = 0;

  // Full file name of the running executable.
  virtual std::string ExecutablePath() = 0;

  // Characters after which the program folder is cut ("\\:" on Windows).
  virtual const char* FolderSeparators() const = 0;
};

// The implementation for this platform; lives for the whole program.
FileSystem& DefaultFileSystem();

// True when `c` is a lead byte of the system's double-byte code page (never
// under single-byte code pages such as 1252).
bool IsLeadByte(unsigned char c);
bool AnyLeadBytes();

}  // namespace qs
