#pragma once
// Files that hold the player's own records: the history and the caches.
#include <filesystem>

// Creates path as an empty file that only its owner may read and write,
// whatever the process's file mode mask says (on Windows the folder's
// permissions decide). False when it exists already or cannot be made.
bool createPrivateFile(const std::filesystem::path& path);
