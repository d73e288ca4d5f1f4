#pragma once
#include <optional>
#include <string_view>

// The page, assembled from src/web at build time and held in the executable.
std::string_view pageDocument();

// One of the page's script modules by its path under src/web ("core/dom.js"),
// or nothing.
std::optional<std::string_view> pageModule(std::string_view name);
