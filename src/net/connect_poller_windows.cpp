/*
 * Watches non-blocking connects with WSAPoll, rebuilding the polled array from the pending set on
 * each wait. start() returns immediate results itself and leaves the others to wait(), which
 * closes each socket as it reports it. If the wake socket cannot be made, waiting still works, but
 * wake() has no effect.
 */
#include "net/connect_poller.h"

#include "net/winsock_windows.h"

#include <set>

namespace {

// A loopback UDP socket connected to itself: a datagram sent to it ends a
// WSAPoll wait, as the Linux side uses an eventfd.
SOCKET makeWakeSocket() {
  ensureWinsock();
  const SOCKET wake = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (wake == INVALID_SOCKET) return wake;
  sockaddr_in self{};
  self.sin_family = AF_INET;
  self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof self;
  // Port 0 lets the system pick a free port, and getsockname() reads it back so that the socket
  // can connect to its own address.
  if (bind(wake, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0 ||
      getsockname(wake, reinterpret_cast<sockaddr*>(&self), &length) != 0 ||
      connect(wake, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0) {
    closesocket(wake);
    return INVALID_SOCKET;
  }
  u_long on = 1;
  // Non-blocking mode lets the draining loop in wait() end once no datagram is left.
  ioctlsocket(wake, FIONBIO, &on);
  return wake;
}

}  // namespace

struct ConnectPoller::State {
  SOCKET wake = makeWakeSocket();
  std::set<SOCKET> pending;
};

ConnectPoller::ConnectPoller() : state_(std::make_unique<State>()) {}

ConnectPoller::~ConnectPoller() {
  for (SOCKET socket : state_->pending) closesocket(socket);
  if (state_->wake != INVALID_SOCKET) closesocket(state_->wake);
}

ConnectPoller::Started ConnectPoller::start(const std::string& ip, int port) {
  sockaddr_storage storage{};
  unsigned length = 0;
  if (auto failure = unusableTarget(ip, port, storage, length)) return {std::nullopt, *failure, true};
  const SOCKET socket = nonBlockingTcpSocket(storage.ss_family);
  if (socket == INVALID_SOCKET) return {std::nullopt, connectFailure(WSAGetLastError(), "socket")};
  if (::connect(socket, reinterpret_cast<sockaddr*>(&storage), static_cast<int>(length)) == 0) {
    closesocket(socket);
    ConnectOutcome outcome;
    outcome.connected = true;
    return {std::nullopt, outcome};
  }
  const int code = WSAGetLastError();
  // WSAEWOULDBLOCK means the connect is under way, as EINPROGRESS does on Linux.
  if (code != WSAEWOULDBLOCK) {
    closesocket(socket);
    return {std::nullopt, connectFailure(code, "connect")};
  }
  state_->pending.insert(socket);
  return {static_cast<Id>(socket), {}};
}

std::vector<std::pair<ConnectPoller::Id, ConnectOutcome>> ConnectPoller::wait(int waitMs) {
  std::vector<WSAPOLLFD> watched;
  watched.reserve(state_->pending.size() + 1);
  if (state_->wake != INVALID_SOCKET) watched.push_back({state_->wake, POLLRDNORM, 0});
  for (SOCKET socket : state_->pending) watched.push_back({socket, POLLWRNORM, 0});
  std::vector<std::pair<Id, ConnectOutcome>> ended;
  // WSAPoll rejects an empty array. This happens only without a wake socket, so an unlimited wait
  // is cut to one second.
  if (watched.empty()) {
    Sleep(waitMs < 0 ? 1000 : static_cast<DWORD>(waitMs));
    return ended;
  }
  // Woken now and then while connects are pending, to read their errors.
  const int wait = state_->pending.empty() || (waitMs >= 0 && waitMs < connectCheckMs) ? waitMs : connectCheckMs;
  // With attempts pending, a waitMs of -1 becomes connectCheckMs, so the caller may get an empty
  // list before its own limit is reached.
  const int ready = WSAPoll(watched.data(), static_cast<ULONG>(watched.size()), wait);
  if (ready < 0) return ended;
  // The loop walks the array rather than the pending set, so cancel() can erase from the set
  // meanwhile.
  for (const WSAPOLLFD& entry : watched) {
    if (entry.fd == state_->wake) {
      if (entry.revents == 0) continue;
      char drained[64];
      while (recv(state_->wake, drained, sizeof drained, 0) > 0) {
      }
      continue;
    }
    // Each attempt is examined even when the poll reported no event for it, since its socket error
    // may already tell the outcome.
    const auto seen = connectWaitOutcome(entry.revents != 0, entry.revents & POLLWRNORM, pendingSocketError(entry.fd));
    if (!seen) continue;
    cancel(static_cast<Id>(entry.fd));
    ended.emplace_back(static_cast<Id>(entry.fd), *seen);
  }
  return ended;
}

void ConnectPoller::cancel(Id id) {
  const SOCKET socket = static_cast<SOCKET>(id);
  if (state_->pending.erase(socket) == 0) return;
  closesocket(socket);
}

void ConnectPoller::wake() {
  if (state_->wake != INVALID_SOCKET) send(state_->wake, "w", 1, 0);
}
