/*
 * Serves each accepted connection on a pool worker in a loop: wait for a request, read it, answer
 * it. The loop tells the pool each change of phase, which decides whether the pool may close the
 * connection to make room. It ends on silence, a failed stream, a client that closes or the
 * request limit.
 */
#include "http/guarded_listener.h"

#include "net/served_socket.h"

GuardedListener::GuardedListener(size_t workers, RequestBounds bounds) : bounds_(bounds) {
  new_task_queue = [this, workers] {
    auto* pool = new ConnectionPool(workers, workers);
    pool_ = pool;
    return pool;
  };
}

void GuardedListener::deepenBacklog() { listenDeeper(static_cast<intptr_t>(svr_sock_.load()), 1024); }

bool GuardedListener::process_and_close_socket(socket_t socket) {
  bool served = false;
  {
    const auto handle = static_cast<intptr_t>(socket);
    RequestStream stream(handle, bounds_);
    ConnectionPool::Held held(*pool_.load(), handle);
    const auto idleLimit = std::chrono::seconds(keep_alive_timeout_sec_);
    for (size_t count = 0; count < keep_alive_max_count_ && svr_sock_ != INVALID_SOCKET; ++count) {
      held.enter(ConnectionPool::Phase::waiting);
      if (!stream.awaitRequest(idleLimit)) break;
      held.enter(ConnectionPool::Phase::reading);
      const bool last = count + 1 == keep_alive_max_count_;
      bool closedByClient = false;
      // The library calls this once the headers are parsed, so a body is read in the answering
      // phase, where makeRoom passes over it.
      served = process_request(stream, last, closedByClient, [&held](httplib::Request&) {
        held.enter(ConnectionPool::Phase::answering);
      });
      if (!served || closedByClient || stream.failed()) break;
    }
    if (stream.failed()) stream.linger();
  }
  // Out of the pool first: from here the socket number may be reused.
  shutdownSocket(static_cast<intptr_t>(socket));
  httplib::detail::close_socket(socket);
  return served;
}
