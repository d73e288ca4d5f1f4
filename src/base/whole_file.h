#pragma once
// Whole-file reads and writes.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

std::optional<std::string> readWholeFile(const std::filesystem::path& path);

// Creates the missing folders and replaces the file by way of a temporary file
// in the same folder, so that readers never see half a file. False on failure.
bool writeFileReplacing(const std::filesystem::path& path, std::string_view bytes);
