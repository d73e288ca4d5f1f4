/*
 * Gives work a mount namespace by unsharing it on a short-lived thread, and fills a disk by
 * writing 4096-byte blocks until one fails.
 */
#include "support/own_mounts.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fstream>
#include <thread>

bool withOwnMounts(const std::function<void()>& work, std::string& why) {
  if (geteuid() != 0) {
    why = "needs root to mount file systems";
    return false;
  }
  bool entered = false;
  std::thread([&] {
    // Without MS_PRIVATE on the whole tree, mounts made by work could spread back outside.
    entered = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    if (entered) work();
  }).join();
  if (!entered) why = "could not make a mount namespace";
  return entered;
}

void fillUp(const std::filesystem::path& folder) {
  std::ofstream filler(folder / "filler", std::ios::binary);
  const std::string block(4096, 'f');
  while (filler.write(block.data(), block.size()) && filler.flush()) {
  }
}
