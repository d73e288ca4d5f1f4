#pragma once
#include <filesystem>

// The folder that holds the running executable; "." when it cannot be found.
std::filesystem::path exeDir();
