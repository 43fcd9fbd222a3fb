// The file layer's protocol (file_system.h), written once over a system's
// primitives (file_primitives.h): the safe write, its probe, the kept
// copies, the sweep of leftovers, the folder flush and the confinement.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "confinement.h"
#include "file_primitives.h"
#include "question_store/file_system.h"

namespace qs {

// An open file or folder of the primitives, closed when it goes.
class OpenFile {
 public:
  using Handle = FilePrimitives::Handle;
  explicit OpenFile(FilePrimitives& sys, Handle h = FilePrimitives::kNoHandle)
      : sys_(&sys), h_(h) {}
  OpenFile(OpenFile&& other) noexcept : sys_(other.sys_), h_(other.Release()) {}
  OpenFile& operator=(OpenFile&& other) noexcept {
    if (this != &other) {
      Close();
      sys_ = other.sys_;
      h_ = other.Release();
    }
    return *this;
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() { Close(); }

  bool valid() const { return h_ != FilePrimitives::kNoHandle; }
  Handle get() const { return h_; }
  // Where a primitive puts the handle it opens.
  Handle* put() {
    Close();
    return &h_;
  }
  Handle Release() {
    const Handle h = h_;
    h_ = FilePrimitives::kNoHandle;
    return h;
  }
  // Closes now; false when the close itself failed.
  bool Close() {
    const bool ok = !valid() || sys_->Close(h_);
    h_ = FilePrimitives::kNoHandle;
    return ok;
  }

 private:
  FilePrimitives* sys_;
  Handle h_;
};

// The file layer over `sys`; the executable's path and the separators are
// each system's.
class ProtocolFileSystem : public FileSystem {
 public:
  ProtocolFileSystem(std::unique_ptr<FilePrimitives> sys, Confinement::Rules rules);

  std::wstring Confine(const std::wstring& folder) override;
  Placement PlaceOf(const std::wstring& path) override;
  IoResult ReadWhole(const std::wstring& path, std::string* bytes) override;
  IoResult WriteWhole(const std::wstring& path, const std::string& bytes, WriteMode mode,
                      KeptCopy kept) override;
  IoResult RestoreKept(const std::wstring& path) override;
  IoResult ProbeWrite(const std::wstring& path, WriteMode mode, uint64_t* size) override;
  bool FreeSpace(const std::wstring& folder, uint64_t* free_bytes, uint64_t* unit) override;
  IoResult FindKeptCopy(const std::wstring& path, std::wstring* copy) override;
  bool IsFile(const std::wstring& path) override;
  void Delete(const std::wstring& path) override;
  void RemoveLeftovers(const std::wstring& folder, const std::wstring& restorable_target) override;
  IoResult FlushWritten() override;
  void SetProgressHandler(RunProgress* progress) override { progress_ = progress; }

 private:
  using Entry = FilePrimitives::Entry;

  // What a write found at its target.
  struct Target {
    bool exists = false;
    FilePrimitives::Marks marks = 0;  // what it hands on
  };

  IoResult ProbeTarget(const std::wstring& path, WriteMode mode, Target* target, uint64_t* size);
  bool WriteAll(OpenFile& file, const char* p, size_t n);
  IoResult MoveIntoPlace(const std::wstring& temp, const std::wstring& target,
                         const std::wstring& folder, const Target& old, WriteMode mode,
                         KeptCopy kept, const std::string& bytes);
  void RemoveEarlierCopies(const std::wstring& folder, const std::string& written);
  bool NewestKeptCopy(const std::wstring& folder, Entry* newest);

  bool InPlace(const OpenFile& file, const std::wstring& path);
  bool IsInPlace(const std::wstring& path);
  bool OneName(const OpenFile& file);
  Placement HoldPlace(const std::wstring& folder);
  bool Hold(const std::wstring& folder) { return HoldPlace(folder) == Placement::kInPlace; }
  bool HoldToMark(OpenFile& held, const std::wstring& name);
  bool Present(const std::wstring& name);

  bool Move(const std::wstring& from, const std::wstring& to, bool replace);
  void RemoveOwn(const std::wstring& name);
  void RemoveMarked(const std::wstring& name);
  void DeleteInPlace(const std::wstring& path);
  void DeleteUnlessHeld(const std::wstring& path, bool marked);

  bool FlushFolder(const std::wstring& folder);
  bool FlushPendingFolders();

  std::unique_ptr<FilePrimitives> sys_;
  Confinement confinement_;
  OpenFile root_;                          // the confined folder, where folders are held
  std::map<std::wstring, OpenFile> held_;  // folders seen in place, held
  std::set<std::wstring> pending_folders_;
  RunProgress* progress_ = nullptr;
};

// This system's file layer over the calls as the OS makes them (each
// system's file gives it).
std::unique_ptr<FileSystem> MakeSystemFileSystem();

}  // namespace qs
