# Assembles src/web/index.html, replacing every line of the form
#   <!-- @include name -->   or   /* @include name */
# by the content of src/web/name, the line <!-- @modulepreload --> by one
# <link rel="modulepreload"> per embedded module (so the browser asks for the
# whole module graph at once instead of level by level as the imports are
# read), and every @LINKWEFT_VERSION@ by VERSION (the program's version), and
# writes the document and a C++ file that holds it as a byte array, together
# with every script module under src/web, found by its path there through
# pageModule() (src/shell/page.h).
include(${CMAKE_CURRENT_LIST_DIR}/byte_array.cmake)
file(GLOB_RECURSE modules RELATIVE ${WEB_DIR} ${WEB_DIR}/*.js)
list(SORT modules)

file(READ ${WEB_DIR}/index.html doc)
string(REGEX MATCHALL "(<!--|/\\*) @include [A-Za-z0-9_./-]+ (-->|\\*/)" includes "${doc}")
foreach(directive IN LISTS includes)
  string(REGEX REPLACE ".* @include ([A-Za-z0-9_./-]+) .*" "\\1" name "${directive}")
  file(READ ${WEB_DIR}/${name} part)
  string(REPLACE "${directive}" "${part}" doc "${doc}")
endforeach()
if(NOT VERSION)
  message(FATAL_ERROR "VERSION is not set")
endif()
string(FIND "${doc}" "<!-- @modulepreload -->\n" preload_at)
if(preload_at EQUAL -1)
  message(FATAL_ERROR "index.html has no <!-- @modulepreload --> line")
endif()
set(preloads "")
foreach(name IN LISTS modules)
  string(APPEND preloads "<link rel=\"modulepreload\" href=\"/js/${name}\">\n")
endforeach()
string(REPLACE "<!-- @modulepreload -->\n" "${preloads}" doc "${doc}")
string(REPLACE "@LINKWEFT_VERSION@" "${VERSION}" doc "${doc}")
file(WRITE ${OUT_HTML} "${doc}")

byte_array(${OUT_HTML} page_bytes page_size)
set(arrays "")
set(entries "")
set(index 0)
foreach(name IN LISTS modules)
  byte_array(${WEB_DIR}/${name} bytes size)
  string(APPEND arrays "const unsigned char module${index}[] = {\n${bytes}\n};\n")
  string(APPEND entries "    {\"${name}\", {reinterpret_cast<const char*>(module${index}), ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUT_CPP} "// Generated from src/web by cmake/embed_page.cmake.
#include \"shell/page.h\"

#include <utility>

namespace {
const unsigned char pageBytes[] = {
${page_bytes}
};
${arrays}
const std::pair<std::string_view, std::string_view> modules[] = {
${entries}};
}  // namespace

std::string_view pageDocument() {
  return {reinterpret_cast<const char*>(pageBytes), ${page_size}};
}

std::optional<std::string_view> pageModule(std::string_view name) {
  for (const auto& [moduleName, bytes] : modules) {
    if (moduleName == name) return bytes;
  }
  return std::nullopt;
}
")
