/*
 * Opens or creates the file and tries to lock its first byte. The handle is kept until the
 * destructor, because closing it gives up the lock.
 */
#include "platform/instance_lock.h"

#include <windows.h>

InstanceLock::InstanceLock(const std::filesystem::path& file) {
  const HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  OVERLAPPED at{};
  if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    // Only a conflict with another lock counts; after other failures the program may run.
    heldElsewhere_ = GetLastError() == ERROR_LOCK_VIOLATION;
    CloseHandle(handle);
    return;
  }
  handle_ = reinterpret_cast<intptr_t>(handle);
}

InstanceLock::~InstanceLock() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}
