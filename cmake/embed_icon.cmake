# Writes a C++ file holding assets/linkweft.ico as a byte array, answered for
# /favicon.ico through iconFile() (src/shell/icon_file.h).
include(${CMAKE_CURRENT_LIST_DIR}/byte_array.cmake)
byte_array(${ICON_FILE} bytes size)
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
