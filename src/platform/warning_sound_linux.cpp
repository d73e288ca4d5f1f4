#include "platform/warning_sound.h"

#include <fcntl.h>
#include <unistd.h>

// The terminal's bell, when the program was started from one; otherwise
// there is nothing to ring.
void playWarningSound() {
  const int tty = open("/dev/tty", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (tty < 0) return;
  [[maybe_unused]] const ssize_t written = write(tty, "\a", 1);
  close(tty);
}
