#pragma once
// The system side of ConnectReactor: non-blocking TCP connection attempts
// watched together, and a wake-up that cuts a wait short. Used by one thread,
// except wake(), which any thread may call.
#include "net/tcp_connect.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class ConnectPoller {
 public:
  // A pending attempt: its socket. A number may come back for a later attempt
  // once the earlier one has been reported or cancelled.
  using Id = uint64_t;

  struct Started {
    std::optional<Id> pending;  // none: the attempt ended at once with outcome
    ConnectOutcome outcome;
    bool invalidTarget = false;  // no address literal or no valid port: nothing was tried
  };

  ConnectPoller();
  // Closes the sockets of attempts still pending.
  ~ConnectPoller();
  ConnectPoller(const ConnectPoller&) = delete;
  ConnectPoller& operator=(const ConnectPoller&) = delete;

  // Starts one attempt to an address literal and port.
  Started start(const std::string& ip, int port);
  // Waits up to waitMs (-1: no limit) until attempts end or wake() is called,
  // and returns the attempts that ended; their sockets are closed.
  std::vector<std::pair<Id, ConnectOutcome>> wait(int waitMs);
  // Gives up a pending attempt and closes its socket.
  void cancel(Id id);
  void wake();

 private:
  struct State;
  std::unique_ptr<State> state_;
};
