#pragma once
// The HTTP library's server with its connections served by our own loop:
// each connection is held in a ConnectionPool, so that idle and slow ones
// make room for new ones, and read through a RequestStream, so that every
// request arrives within its bounds.
#include "http/connection_pool.h"
#include "http/request_stream.h"

#include <httplib.h>

#include <atomic>

class GuardedListener : public httplib::Server {
 public:
  // At most workers connections are served at once and as many wait for a worker.
  GuardedListener(size_t workers, RequestBounds bounds);

  // After binding: the library listens with a backlog of 5, which a burst of
  // connections overflows, and a connection whose opening is dropped tries
  // again only a second later.
  void deepenBacklog();

 private:
  bool process_and_close_socket(socket_t socket) override;

  const RequestBounds bounds_;
  // The pool of the listening loop that runs now; it outlives every
  // connection it runs.
  std::atomic<ConnectionPool*> pool_{nullptr};
};
