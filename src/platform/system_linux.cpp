#include "platform/system.h"

#include <malloc.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

const char* platformName() { return "linux"; }

void useParentConsole() {}  // a Linux program always has its own

void useBinaryStandardStreams() {}  // they always do here

void returnLargeBlocks() { mallopt(M_MMAP_THRESHOLD, 256 * 1024); }

std::string hostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

void exitProcess(int status) {
  std::fflush(stdout);
  std::_Exit(status);
}
