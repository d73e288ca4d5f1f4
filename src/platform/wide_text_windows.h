#pragma once
// Windows speaks UTF-16; the rest of the program UTF-8.
#include <string>
#include <string_view>

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
