#pragma once
// One running program per folder: an exclusive lock on a file there, held
// for the life of the process. The system lets the lock go however the
// process ends, so a killed instance leaves nothing that stops the next.
#include <cstdint>
#include <filesystem>

class InstanceLock {
 public:
  // Tries once, without waiting.
  explicit InstanceLock(const std::filesystem::path& file);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // True when another process holds the lock. A file that cannot be opened
  // at all (a read-only folder) stops nobody.
  bool heldElsewhere() const { return heldElsewhere_; }

 private:
  intptr_t handle_ = -1;
  bool heldElsewhere_ = false;
};
