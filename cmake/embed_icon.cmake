# Writes a C++ file holding assets/linkweft.ico as a byte array, answered for
# /favicon.ico through iconFile() (src/shell/icon_file.h).
file(READ ${ICON_FILE} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUT_CPP} "// Generated from assets/linkweft.ico by cmake/embed_icon.cmake.
#include \"shell/icon_file.h\"

namespace {
const unsigned char iconBytes[] = {
${bytes}
};
}  // namespace

std::string_view iconFile() {
  return {reinterpret_cast<const char*>(iconBytes), ${size}};
}
")
