#pragma once
#include <string>

// The folder that holds the running executable; "." when it cannot be found.
std::string exeDir();
