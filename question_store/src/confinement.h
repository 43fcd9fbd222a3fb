// Keeping a run's file operations beneath the game folder: each layer finds
// the place a handle it opened really stands (the system's final path of
// that handle) and asks whether it is the place the path names, reached
// without a symbolic link, junction or mount point below the folder.
#pragma once

#include <string>
#include <vector>

namespace qs {

class Confinement {
 public:
  // How the system spells and compares the names of one folder's entries.
  struct Rules {
    const wchar_t* separators;  // a path's separators
    wchar_t separator;          // the one final paths use
    bool (*same_name)(const std::wstring&, const std::wstring&);
    bool drops_trailing_dots_and_blanks;  // Windows reads "a. " as "a"
  };

  explicit Confinement(Rules rules) : rules_(rules) {}

  // From now on paths must lie beneath `folder` (ending with its separator),
  // whose final path is `folder_final`; an empty `folder`: no confinement.
  // An empty `folder_final` (the folder's place could not be told) confines
  // to nothing: no path is then beneath it. Gives the folder confined
  // before.
  std::wstring Set(const std::wstring& folder, const std::wstring& folder_final);

  bool active() const { return !folder_.empty(); }
  // Confined, but to a folder whose place could not be told.
  bool undecided() const { return active() && folder_final_.empty(); }
  const std::wstring& folder() const { return folder_; }

  // True when `path`, opened, reached the place its name says: `final` is
  // the final path of what was opened. Without confinement, true.
  bool Holds(const std::wstring& path, const std::wstring& final) const;

  // True when `path` is spelled as the confined folder or a place beneath
  // it (without confinement, true).
  bool Beneath(const std::wstring& path) const;

 private:
  // The final path `path` has when every name on its way is what it says;
  // false when it is not spelled beneath the folder.
  bool ExpectedFinal(const std::wstring& path, std::wstring* expected) const;

  // The names of a path's components, as the system reads them.
  std::vector<std::wstring> Names(const std::wstring& path) const;

  // A final path without the separators at its end (a drive's root keeps
  // none either).
  std::wstring WithoutFinalSeparators(std::wstring path) const;

  Rules rules_;
  std::wstring folder_;
  std::wstring folder_final_;
};

}  // namespace qs
