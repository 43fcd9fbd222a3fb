#include <cstring>

#include "question_store/update.h"

namespace qs {

std::string FolderOf(const std::string& exe_path, const char* separators,
                     bool (*is_lead_byte)(unsigned char)) {
  // Scan forward so the trail byte of a double-byte character is skipped.
  size_t cut = 0;
  for (size_t i = 0; i < exe_path.size(); ++i) {
    const char c = exe_path[i];
    if (is_lead_byte(static_cast<unsigned char>(c)) && i + 1 < exe_path.size()) {
      ++i;
    } else if (c != '\0' && std::strchr(separators, c)) {
      cut = i + 1;
    }
  }
  return exe_path.substr(0, cut);
}

std::string ProgramFolder(FileSystem& fs) {
  return FolderOf(fs.ExecutablePath(), fs.FolderSeparators());
}

void ReadUpdateList(LineList& list, FileSystem& fs) {
  list.LoadFromFile(ProgramFolder(fs) + kUpdateListName, fs);
}

}  // namespace qs
