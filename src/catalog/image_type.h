#pragma once
// Telling pictures from other answers.
#include <string>
#include <string_view>

// Whether a downloaded answer is a usable picture: status 200, more than 1000
// bytes, and an image content type or JPEG, PNG or WebP magic bytes.
bool isImage(int status, std::string_view contentType, std::string_view bytes);

// The content type that browsers' standard sniffing gives the bytes.
std::string sniffContentType(std::string_view bytes);
