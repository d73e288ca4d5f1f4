#include "platform/instance_lock.h"

#include "platform/private_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

InstanceLock::InstanceLock(const std::filesystem::path& file) {
  createPrivateFile(file);
  int fd = open(file.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  // flock belongs to the open file, not the process's other descriptors of
  // it, and goes with the last of them.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    heldElsewhere_ = errno == EWOULDBLOCK;
    close(fd);
    return;
  }
  handle_ = fd;
}

InstanceLock::~InstanceLock() {
  if (handle_ >= 0) close(static_cast<int>(handle_));
}
