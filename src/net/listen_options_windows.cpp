#include "net/listen_options.h"

#include "net/winsock_windows.h"

// SO_EXCLUSIVEADDRUSE alone: with SO_REUSEADDR another socket could take the
// port over, and the system refuses the two together.
void setOwnPortOptions(intptr_t socket) {
  const BOOL yes = TRUE;
  setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
             sizeof yes);
}
