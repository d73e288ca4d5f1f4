#pragma once
#include <string_view>

// The page, assembled from src/web at build time and held in the executable.
std::string_view pageDocument();
