#pragma once
// Socket error codes as this system reports them.
#ifdef _WIN32
constexpr int connectionRefusedCode = 10061;  // WSAECONNREFUSED
constexpr int hostUnreachableCode = 10065;    // WSAEHOSTUNREACH
#else
#include <cerrno>
constexpr int connectionRefusedCode = ECONNREFUSED;
constexpr int hostUnreachableCode = EHOSTUNREACH;
#endif
