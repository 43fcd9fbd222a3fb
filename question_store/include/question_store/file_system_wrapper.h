// A file layer that forwards to another: the base of the decorators.
#pragma once

#include <string>

#include "question_store/file_system.h"

namespace qs {

// Forwards every operation to another file layer: a decorator overrides only
// what it changes.
class FileSystemWrapper : public FileSystem {
 public:
  // Keeps only the address of `base`, which must outlive this object; taking a reference means
  // there is no null case to handle.
  explicit FileSystemWrapper(FileSystem& base) : base_(&base) {}
  std::wstring Confine(const std::wstring& folder) override { return base_->Confine(folder); }
  Placement PlaceOf(const std::wstring& path) override { return base_->PlaceOf(path); }
  IoResult ReadWhole(const std::wstring& path, std::string* bytes) override {
    return base_->ReadWhole(path, bytes);
  }
  // A decorator that holds writes back must also answer ReadWhole and IsFile for the held paths,
  // as DryRunFiles does, or later steps see the old files.
  IoResult WriteWhole(const std::wstring& path, const std::string& bytes, WriteMode mode,
                      KeptCopy kept) override {
    return base_->WriteWhole(path, bytes, mode, kept);
  }
  IoResult ProbeWrite(const std::wstring& path, WriteMode mode, uint64_t* size) override {
    return base_->ProbeWrite(path, mode, size);
  }
  bool FreeSpace(const std::wstring& folder, uint64_t* free_bytes, uint64_t* unit) override {
    return base_->FreeSpace(folder, free_bytes, unit);
  }
  // Runs wholly inside the base: whatever it calls on itself there does not come back through a
  // decorator's overrides.
  IoResult RestoreKept(const std::wstring& path) override { return base_->RestoreKept(path); }
  IoResult FindKeptCopy(const std::wstring& path, std::wstring* copy) override {
    return base_->FindKeptCopy(path, copy);
  }
  bool IsFile(const std::wstring& path) override { return base_->IsFile(path); }
  void Delete(const std::wstring& path) override { base_->Delete(path); }
  void RemoveLeftovers(const std::wstring& folder, const std::wstring& restorable_target) override {
    base_->RemoveLeftovers(folder, restorable_target);
  }
  IoResult FlushWritten() override { return base_->FlushWritten(); }
  // The base gets the handler itself, so a decorator that overrides this with nothing keeps the
  // base from reporting.
  void SetProgressHandler(RunProgress* progress) override { base_->SetProgressHandler(progress); }

 protected:
  // Overrides call through this to reach the wrapped layer; calling their own method again would
  // recurse.
  FileSystem& base() const { return *base_; }

 private:
  FileSystem* base_;
};

}  // namespace qs
