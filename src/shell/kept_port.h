#pragma once
// The listener's port of the last start, kept in the file "port" beside the
// executable as decimal text and a line end. Opening the same port again keeps
// the page's origin, and with it everything the browser stores for the page.
#include <filesystem>
#include <optional>
#include <string_view>

// The port a file's text names (1 to 65535, digits and an optional line
// end); none for anything else.
std::optional<int> portFromText(std::string_view text);

// The port kept in folder, 0 when there is none or it cannot be read.
int keptPort(const std::filesystem::path& folder);
// Replaces the kept port; false when the file cannot be written.
bool keepPort(const std::filesystem::path& folder, int port);
