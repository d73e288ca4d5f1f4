#pragma once
// Socket options for the page's listener: its port is its own. No second
// socket may bind it while the listener holds it, so that a port that binds is
// one nobody else serves; a restart may still bind it at once, while the
// connections of the instance before it linger.
#include <cstdint>

void setOwnPortOptions(intptr_t socket);
