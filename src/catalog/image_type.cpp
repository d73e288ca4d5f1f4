#include "catalog/image_type.h"

#include <cctype>

bool isImage(int status, std::string_view contentType, std::string_view bytes) {
  if (status != 200 || bytes.size() <= 1000) return false;
  if (contentType.size() >= 6 && contentType.substr(0, 6) == "image/") return true;
  if (bytes.substr(0, 2) == "\xFF\xD8") return true;
  if (bytes.substr(1, 3) == "PNG") return true;
  return bytes.substr(8, 4) == "WEBP";
}

namespace {

// A signature: pattern bytes, with '?' in mask meaning "any byte here".
struct Signature {
  std::string_view pattern;
  std::string_view mask;  // empty: exact match
  const char* type;
};

bool matches(std::string_view data, const Signature& signature) {
  if (data.size() < signature.pattern.size()) return false;
  for (size_t i = 0; i < signature.pattern.size(); ++i) {
    if (!signature.mask.empty() && signature.mask[i] == '?') continue;
    if (data[i] != signature.pattern[i]) return false;
  }
  return true;
}

bool isWhiteSpace(char c) { return c == '\t' || c == '\n' || c == '\x0C' || c == '\r' || c == ' '; }

// An HTML tag at the start (letter case ignored), ended by a space or ">".
bool startsWithTag(std::string_view data, std::string_view tag) {
  if (data.size() < tag.size() + 1) return false;
  for (size_t i = 0; i < tag.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(data[i])) != tag[i]) return false;
  }
  const char end = data[tag.size()];
  return end == ' ' || end == '>';
}

bool isBinaryByte(unsigned char c) {
  return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F);
}

}  // namespace

std::string sniffContentType(std::string_view bytes) {
  const std::string_view data = bytes.substr(0, 512);

  std::string_view text = data;
  while (!text.empty() && isWhiteSpace(text.front())) text.remove_prefix(1);
  static const std::string_view htmlTags[] = {"<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1",
                                              "<DIV",           "<FONT", "<TABLE", "<A",     "<STYLE",  "<TITLE",
                                              "<B",             "<BODY", "<BR",    "<P",     "<!--"};
  for (const auto tag : htmlTags) {
    if (startsWithTag(text, tag)) return "text/html; charset=utf-8";
  }
  if (text.substr(0, 5) == "<?xml") return "text/xml; charset=utf-8";

  using namespace std::string_view_literals;
  static const Signature signatures[] = {
      {"%PDF-"sv, {}, "application/pdf"},
      {"%!PS-Adobe-"sv, {}, "application/postscript"},
      {"\xFE\xFF"sv, {}, "text/plain; charset=utf-16be"},
      {"\xFF\xFE"sv, {}, "text/plain; charset=utf-16le"},
      {"\xEF\xBB\xBF"sv, {}, "text/plain; charset=utf-8"},
      {"\x00\x00\x01\x00"sv, {}, "image/x-icon"},
      {"\x00\x00\x02\x00"sv, {}, "image/x-icon"},
      {"BM"sv, {}, "image/bmp"},
      {"GIF87a"sv, {}, "image/gif"},
      {"GIF89a"sv, {}, "image/gif"},
      {"RIFF\0\0\0\0WEBPVP"sv, "xxxx????xxxxxx"sv, "image/webp"},
      {"\x89PNG\r\n\x1A\n"sv, {}, "image/png"},
      {"\xFF\xD8\xFF"sv, {}, "image/jpeg"},
      {"FORM\0\0\0\0AIFF"sv, "xxxx????xxxx"sv, "audio/aiff"},
      {"ID3"sv, {}, "audio/mpeg"},
      {"OggS\x00"sv, {}, "application/ogg"},
      {"MThd\x00\x00\x00\x06"sv, {}, "audio/midi"},
      {"RIFF\0\0\0\0AVI "sv, "xxxx????xxxx"sv, "video/avi"},
      {"RIFF\0\0\0\0WAVE"sv, "xxxx????xxxx"sv, "audio/wave"},
      {"\x1A\x45\xDF\xA3"sv, {}, "video/webm"},
      {"\x1F\x8B\x08"sv, {}, "application/x-gzip"},
      {"PK\x03\x04"sv, {}, "application/zip"},
      {"Rar!\x1A\x07\x00"sv, {}, "application/x-rar-compressed"},
      {"Rar!\x1A\x07\x01\x00"sv, {}, "application/x-rar-compressed"},
      {"\x00\x61\x73\x6D"sv, {}, "application/wasm"},
  };
  for (const auto& signature : signatures) {
    if (matches(data, signature)) return signature.type;
  }
  for (const char c : data) {
    if (isBinaryByte(static_cast<unsigned char>(c))) return "application/octet-stream";
  }
  return "text/plain; charset=utf-8";
}
