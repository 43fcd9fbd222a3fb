// The game folder an unattended run names with /DIR=FOLDER, for a program
// kept where players cannot change it.
#pragma once

#include <optional>
#include <string>

namespace unattended {

// FOLDER made full from the current folder as Windows makes a path full,
// ending with its separator; nullopt when no full path can be made of it.
std::optional<std::wstring> FullFolderPath(const std::wstring& named);

// Why the named folder cannot be the game folder (it does not exist, is not
// a folder, or no full path can be made of it), without the full stop;
// nullopt when it is a folder.
std::optional<std::wstring> GameFolderRefusal(const std::wstring& named);

}  // namespace unattended
