/*
 * Decides which listed file names a run may touch, in two stages. CheckEntries judges the spelling
 * alone, without the file system; CheckPlaces then asks the file system where the game folder, the
 * store, the index and each entry really stand. Both go through the list in order and throw
 * RefusedEntry at the first refusal, with a message built from the reason and the name. The place
 * stage does not repeat the spelling tests, so it does not replace the first one.
 */
#include <vector>

#include "path_components.h"
#include "question_store/entry_check.h"
#include "question_store/errors.h"
#include "question_store/paths.h"
#include "temp_names.h"

namespace qs {
namespace {

bool IsSuperscriptDigit(char c) {
  // Superscript one, two and three in code page 1252.
  return c == '\xB9' || c == '\xB2' || c == '\xB3';
}

// Windows opens a device for these names, whatever follows a dot and
// whatever trailing dots or blanks stand after them.
bool IsDeviceName(std::string_view component) {
  // Without a dot, find gives npos and the whole name is the base. "nul .txt" is cut to "nul ",
  // then to "nul", and matches NUL.
  std::string_view base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  std::string name;
  for (char c : base) name += Upper(c);
  static const char* const kNames[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* n : kNames)
    if (name == n) return true;
  // Exactly four characters: COM1 and LPT9 match, COM0 and COM10 do not.
  if (name.size() == 4 && (name.compare(0, 3, "COM") == 0 || name.compare(0, 3, "LPT") == 0)) {
    const char d = name[3];
    return (d >= '1' && d <= '9') || IsSuperscriptDigit(d);
  }
  return false;
}

// The texts are plain ASCII, as RefusalMessage widens them byte by byte. Any refusal without its
// own case gets the last text.
const char* Reason(EntryRefusal refusal) {
  switch (refusal) {
    case EntryRefusal::kQuestionFolder: return "a file inside the question folder";
    case EntryRefusal::kIndex: return "the question index itself";
    case EntryRefusal::kProgram: return "the update program itself";
    case EntryRefusal::kTemporaryName: return "a name the update uses for its temporary files";
    case EntryRefusal::kLink: return "reached through a link or junction";
    case EntryRefusal::kSecondName: return "a file with another name, a hard link";
    default: return "outside the game folder or a device";
  }
}

}  // namespace

EntryRefusal CheckEntry(std::string_view entry, std::string_view program_name,
                        LeadBytePredicate is_lead_byte) {
  // A colon is refused wherever it stands: it can name a drive, as in "C:x", or a stream of a
  // file, as in "a.txt:s".
  if (entry.find(':') != std::string_view::npos) return EntryRefusal::kOutside;
  for (std::string_view c : Components(entry, is_lead_byte))
    if (IsParentReference(c) || IsDeviceName(c)) return EntryRefusal::kOutside;
  const std::vector<std::string_view> parts = WindowsComponents(entry, is_lead_byte);
  if (parts.empty()) return EntryRefusal::kSafe;  // names the program folder: the read fails
  // The index name starts with the question folder's name and one separator; skipping both leaves
  // the bare file name. Changing how kIndexName is built breaks this offset.
  constexpr std::string_view kIndexFile(kIndexName + kQuestionFolderName.size() + 1);
  if (SameName(parts.front(), kQuestionFolderName)) return EntryRefusal::kQuestionFolder;
  if (parts.size() == 1 && SameName(parts.front(), kIndexFile)) return EntryRefusal::kIndex;
  // The program is compared only with an entry that has a single component, and an empty program
  // name skips the test.
  if (parts.size() == 1 && !program_name.empty()) {
    const std::vector<std::string_view> own = WindowsComponents(program_name, is_lead_byte);
    if (own.size() == 1 && SameName(parts.front(), own.front())) return EntryRefusal::kProgram;
  }
  // Only the last component counts here; a folder on the way may have such a name.
  if (LooksLikeTempName(parts.back())) return EntryRefusal::kTemporaryName;
  return EntryRefusal::kSafe;
}

// The entry is in code page bytes, which may be above ASCII, so it goes through FromCodePage and
// not Widen.
std::wstring RefusalMessage(std::string_view entry, EntryRefusal refusal) {
  return L"Refused file name in update.pak (" + Widen(Reason(refusal)) + L"): " +
         FromCodePage(entry);
}

void CheckEntries(const LineList& list, std::string_view program_name) {
  for (int32_t i = 0; i < list.Count(); ++i) {
    const std::string& entry = list.Get(i);
    const EntryRefusal refusal = CheckEntry(entry, program_name);
    if (refusal != EntryRefusal::kSafe) throw RefusedEntry(RefusalMessage(entry, refusal));
  }
}

}  // namespace qs

namespace qs {

// Looks at two places, the entry's source and its copy in the store, since a link at either one
// would lead the run elsewhere. Any placement not tested here, kUnknown included, gives kSafe.
EntryRefusal CheckEntryPlace(const std::wstring& folder, std::string_view entry, FileSystem& fs) {
  const Placement source = fs.PlaceOf(PathIn(folder, entry));
  if (source == Placement::kElsewhere) return EntryRefusal::kLink;
  // Its bytes are read into the store, where players read them.
  if (source == Placement::kSecondName) return EntryRefusal::kSecondName;
  // A copy with another name is replaced, never written through.
  if (fs.PlaceOf(CopyPathIn(folder, entry)) == Placement::kElsewhere) return EntryRefusal::kLink;
  return EntryRefusal::kSafe;
}

// The file system must already be confined to the folder: ProtocolFileSystem answers kInPlace for
// every path while no confinement is active, so these checks would refuse nothing.
void CheckPlaces(const std::wstring& folder, const LineList& list, FileSystem& fs,
                 RunProgress* progress) {
  // The game folder's own place must be known, or nothing below it can be
  // kept inside it.
  if (fs.PlaceOf(folder) != Placement::kInPlace) {
    // For the message only: "C:\Game\" is shown as "C:\Game", while "R:\" and "/" keep their
    // separator because it is part of the name.
    std::wstring shown = folder;
    if (shown.size() > 1 && (shown.back() == L'\\' || shown.back() == L'/') &&
        shown[shown.size() - 2] != L':')
      shown.pop_back();
    throw RefusedEntry(
        L"Refused game folder (its place could not be told, so the run could not be kept inside "
        L"it): " +
        shown);
  }
  // The store first: every write of a run goes into it.
  const std::wstring store = PathIn(folder, kQuestionFolderName);
  if (fs.PlaceOf(store) == Placement::kElsewhere)
    throw RefusedEntry(L"Refused question folder (it is a link or junction to another place): " +
                       store);
  const std::wstring index = PathIn(folder, kIndexName);
  // Asked once, as two different answers are refused, each with its own message.
  const Placement index_place = fs.PlaceOf(index);
  if (index_place == Placement::kElsewhere)
    throw RefusedEntry(L"Refused question index (it is a link or junction to another place): " +
                       index);
  if (index_place == Placement::kSecondName)
    throw RefusedEntry(L"Refused question index (it has another name, a hard link): " + index);
  for (int32_t i = 0; i < list.Count(); ++i) {
    const std::string& entry = list.Get(i);
    const EntryRefusal refusal = CheckEntryPlace(folder, entry, fs);
    if (refusal != EntryRefusal::kSafe) throw RefusedEntry(RefusalMessage(entry, refusal));
    // Each entry can cost several file system calls, so progress is told after every one that
    // passes.
    if (progress != nullptr) progress->StillWorking();
  }
}

}  // namespace qs
