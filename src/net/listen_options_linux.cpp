#include "net/listen_options.h"

#include <sys/socket.h>

// SO_REUSEADDR alone: it lets a listener bind over connections in TIME_WAIT,
// but never beside another listener (SO_REUSEPORT would share the port).
void setOwnPortOptions(intptr_t socket) {
  const int yes = 1;
  setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}
