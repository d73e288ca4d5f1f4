#pragma once
// A file from disk as a static-file answer: content type by extension,
// Last-Modified with its conditional requests, and byte ranges.
#include <httplib.h>

#include <filesystem>

void serveStaticFile(const httplib::Request& request, httplib::Response& response,
                     const std::filesystem::path& path);
