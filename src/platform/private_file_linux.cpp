#include "platform/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool createPrivateFile(const std::filesystem::path& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The mask may have taken the owner's bits too; the mode is set outright.
  fchmod(fd, 0600);
  close(fd);
  return true;
}
