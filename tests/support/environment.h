#pragma once
// Setting and clearing environment variables from a test, on either system.
#include <cstdlib>

inline void setEnvironment(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value);  // an empty value removes the variable there
#else
  setenv(name, value, 1);
#endif
}

inline void clearEnvironment(const char* name) {
#ifdef _WIN32
  _putenv_s(name, "");
#else
  unsetenv(name);
#endif
}
