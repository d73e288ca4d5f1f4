# Writes a C++ file holding every src/web/fonts/*.woff2 as a byte array, found
# by its file name through fontFile() (src/shell/font_files.h).
include(${CMAKE_CURRENT_LIST_DIR}/byte_array.cmake)
file(GLOB fonts RELATIVE ${FONT_DIR} ${FONT_DIR}/*.woff2)
list(SORT fonts)
set(arrays "")
set(entries "")
set(index 0)
foreach(name IN LISTS fonts)
  byte_array(${FONT_DIR}/${name} bytes size)
  string(APPEND arrays "const unsigned char font${index}[] = {\n${bytes}\n};\n")
  string(APPEND entries "    {\"${name}\", {reinterpret_cast<const char*>(font${index}), ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUT_CPP} "// Generated from src/web/fonts by cmake/embed_fonts.cmake.
#include \"shell/font_files.h\"

#include <utility>

namespace {
${arrays}
const std::pair<std::string_view, std::string_view> fonts[] = {
${entries}};
}  // namespace

std::optional<std::string_view> fontFile(std::string_view name) {
  for (const auto& [fontName, bytes] : fonts) {
    if (fontName == name) return bytes;
  }
  return std::nullopt;
}
")
