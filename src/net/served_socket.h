#pragma once
// The socket calls the HTTP listener makes on a connection it accepted, the
// same on every system. A handle is the system's socket number.
#include <cstddef>
#include <cstdint>
#include <string>

enum class Readiness { ready, timedOut, failed };

// Lets the listening socket hold more connections not yet accepted (on
// Windows the build gives the library's listener its depth from the start).
void listenDeeper(intptr_t socket, int backlog);

// Waits up to waitMs for bytes, the peer's end or an error (all "ready": the
// next receive tells which), or for room to send.
Readiness waitReadable(intptr_t socket, int waitMs);
Readiness waitWritable(intptr_t socket, int waitMs);
// One receive or send; -1 on an error, 0 from receive at the peer's end.
long receiveSome(intptr_t socket, char* into, size_t size);
long sendSome(intptr_t socket, const char* from, size_t size);
// Ends both directions, which wakes whoever waits on the socket.
void shutdownSocket(intptr_t socket);
// Ends the sending direction: the peer reads what was sent, then its end.
void endSending(intptr_t socket);
// The address and port of either end; "" and 0 when the system cannot say.
void peerAddress(intptr_t socket, std::string& ip, int& port);
void ownAddress(intptr_t socket, std::string& ip, int& port);
