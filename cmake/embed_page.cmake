# Assembles src/web/index.html, replacing every line of the form
#   <!-- @include name -->   or   /* @include name */
# by the content of src/web/name, then writes the document and a C++ file that
# holds it as a byte array.
file(READ ${WEB_DIR}/index.html doc)
string(REGEX MATCHALL "(<!--|/\\*) @include [A-Za-z0-9_./-]+ (-->|\\*/)" includes "${doc}")
foreach(directive IN LISTS includes)
  string(REGEX REPLACE ".* @include ([A-Za-z0-9_./-]+) .*" "\\1" name "${directive}")
  file(READ ${WEB_DIR}/${name} part)
  string(REPLACE "${directive}" "${part}" doc "${doc}")
endforeach()
file(WRITE ${OUT_HTML} "${doc}")

file(READ ${OUT_HTML} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUT_CPP} "// Generated from src/web by cmake/embed_page.cmake.\n#include \"shell/page.h\"\n\nnamespace {\nconst unsigned char pageBytes[] = {\n${bytes}\n};\n}\n\nstd::string_view pageDocument() {\n  return {reinterpret_cast<const char*>(pageBytes), ${size}};\n}\n")
