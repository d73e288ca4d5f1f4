#pragma once
// Facilities taken from the operating system, one implementation per platform
// (system_linux.cpp, system_windows.cpp).
#include <string>

// The platform the executable was built for: "linux" or "windows".
const char* platformName();

// The computer's host name; empty when the system cannot tell.
std::string hostName();

// A windowed program started from a console window has no standard output of
// its own: this sends it to that console. Redirected output, and every Linux
// program, keep theirs.
void useParentConsole();

// Standard output and error pass their bytes unchanged: a line feed stays a
// line feed.
void useBinaryStandardStreams();

// Freed blocks as large as a request's body go back to the system at once,
// not kept by the thread that used them: 32 workers would otherwise each keep
// their largest. Windows' heap does so by itself.
void returnLargeBlocks();

// Ends the process at once with the given status: nothing is flushed or stopped.
[[noreturn]] void exitProcess(int status);
