#include "net/tcp_connect.h"

ConnectOutcome connectFailure(int code, const std::string& what) {
  ConnectOutcome outcome;
  outcome.osError = code;
  outcome.error = what + ": " + socketErrorText(code);
  return outcome;
}

ConnectOutcome connectTimedOut() {
  ConnectOutcome outcome;
  outcome.timedOut = true;
  outcome.osError = socketTimedOut;
  outcome.error = "i/o timeout";
  return outcome;
}

std::optional<ConnectOutcome> connectWaitOutcome(bool signalled, bool writable, int socketError) {
  if (socketError != 0) {
    ConnectOutcome outcome = connectFailure(socketError, "connect");
    outcome.timedOut = socketError == socketTimedOut;
    return outcome;
  }
  if (!signalled) return std::nullopt;
  ConnectOutcome outcome;
  outcome.connected = writable;
  // An error or hang-up that the socket did not explain.
  if (!writable) outcome.error = "connect: failed without a reason";
  return outcome;
}

std::optional<ConnectOutcome> unusableTarget(const std::string& ip, int port, sockaddr_storage& address,
                                             unsigned& length) {
  if (port < 1 || port > 65535) return connectFailure(socketInvalidArgument, "dial tcp port " + std::to_string(port));
  if (!toSocketAddress(ip, port, address, length)) return connectFailure(socketInvalidArgument, "dial tcp " + ip);
  return std::nullopt;
}
