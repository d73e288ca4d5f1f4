#pragma once
// Facilities taken from the operating system. Each has one implementation per
// platform (system_linux.cpp now; a Windows file later).
#include <string>

// The platform the executable was built for: "linux" or "windows".
const char* platformName();

// The computer's host name; empty when the system cannot tell.
std::string hostName();

// Ends the process at once with the given status: nothing is flushed or stopped.
[[noreturn]] void exitProcess(int status);
