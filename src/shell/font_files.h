#pragma once
#include <optional>
#include <string_view>

// The page's fonts (src/web/fonts), held in the executable: the bytes of the
// file with that name, or nothing.
std::optional<std::string_view> fontFile(std::string_view name);
