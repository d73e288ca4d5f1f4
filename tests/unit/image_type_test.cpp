#include "catalog/art_cache.h"
#include "catalog/image_type.h"

#include <gtest/gtest.h>

namespace {

std::string padded(std::string head, size_t size = 1001) {
  head.resize(size, 'x');
  return head;
}

TEST(ImageType, IsImage) {
  struct Case {
    const char* name;
    int status;
    std::string contentType;
    std::string bytes;
    bool image;
  };
  const std::string jpeg = padded("\xFF\xD8\xFF\xE0");
  const Case cases[] = {
      {"jpeg bytes", 200, "image/jpeg", jpeg, true},
      {"jpeg bytes as html", 200, "text/html", jpeg, true},
      {"1000 bytes", 200, "image/jpeg", padded("\xFF\xD8", 1000), false},
      {"status 404", 404, "image/jpeg", jpeg, false},
      {"image type alone", 200, "image/x", padded("plain"), true},
      {"type too short", 200, "image", padded("plain"), false},
      {"IMAGE/ upper case", 200, "IMAGE/JPEG", padded("plain"), false},
      {"png", 200, "", padded("\x89PNG"), true},
      {"webp", 200, "application/octet-stream", padded(std::string("RIFF\0\0\0\0WEBP", 12)), true},
      {"html", 200, "text/html", padded("<html>"), false},
      {"empty", 200, "image/png", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isImage(c.status, c.contentType, c.bytes), c.image) << c.name;
}

TEST(ImageType, SniffsLikeABrowser) {
  const std::pair<std::string, const char*> cases[] = {
      {"\xFF\xD8\xFF\xE0rest", "image/jpeg"},
      {"\x89PNG\r\n\x1A\nrest", "image/png"},
      {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp"},
      {"GIF89a...", "image/gif"},
      {"BMxxxx", "image/bmp"},
      {std::string("\0\0\1\0\1\0", 6), "image/x-icon"},
      {"  \n<HtMl><body>", "text/html; charset=utf-8"},
      {"<!-- x", "text/html; charset=utf-8"},
      {"<htmlx", "text/plain; charset=utf-8"},
      {"<?xml version", "text/xml; charset=utf-8"},
      {"%PDF-1.7", "application/pdf"},
      {"\xEF\xBB\xBFtext", "text/plain; charset=utf-8"},
      {"plain words", "text/plain; charset=utf-8"},
      {std::string("\xFF\xD8\0", 3), "application/octet-stream"},
      {"", "text/plain; charset=utf-8"},
  };
  for (const auto& [bytes, type] : cases) EXPECT_EQ(sniffContentType(bytes), type) << bytes;
}

TEST(ArtIds, OnlyNamesInsideTheFolders) {
  const std::pair<std::string, bool> cases[] = {
      {"cs2", true}, {"", true},         {"...", true},  {"a.b", true},       {".", false},
      {"..", false}, {"..\\x", false},  {"a\\b", false}, {"C:", false},       {"c:x", false},
      {std::string("cs2\0", 4), false},
  };
  for (const auto& [id, safe] : cases) EXPECT_EQ(safeArtId(id), safe) << id;
}

}  // namespace
