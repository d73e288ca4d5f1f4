#pragma once
// What the Windows socket files share: Winsock started once for the process,
// and the system's text for an error code.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

// Starts Winsock on first call; every later call returns at once.
void ensureWinsock();

// The system's English text for a Windows or Windows Sockets error code,
// without the line end; "error N" when the system has none.
std::string systemErrorText(int code);

// Makes a non-blocking TCP socket of the family, not inherited by child processes.
SOCKET nonBlockingTcpSocket(int family);

// The pending error of a socket (SO_ERROR), 0 when there is none.
int pendingSocketError(SOCKET socket);

// How long a wait on pending connects lasts at most before their sockets'
// own errors are read again.
constexpr int connectCheckMs = 20;
