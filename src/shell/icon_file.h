#pragma once
#include <string_view>

// The program's icon (assets/linkweft.ico), held in the executable.
std::string_view iconFile();
