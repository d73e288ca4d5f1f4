#pragma once
// Small file systems for tests of full disks and read-only folders, mounted
// in a mount namespace of a thread's own (root only).
#include <filesystem>
#include <functional>
#include <string>

// Runs work on a thread in a mount namespace of its own, so that what it
// mounts is seen by nobody else and goes away with it; threads that work
// starts share it. False when the namespace cannot be made here (why says why).
bool withOwnMounts(const std::function<void()>& work, std::string& why);

// Fills the file system holding folder (with a file named "filler") until it takes no more bytes.
void fillUp(const std::filesystem::path& folder);
