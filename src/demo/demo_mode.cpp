#include "demo/demo_mode.h"

#include <cstdlib>

bool demoModeFromEnvironment() {
  const char* value = std::getenv("LINKWEFT_DEMO");
  return value != nullptr && value[0] != '\0';
}
