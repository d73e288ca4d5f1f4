#include "support/fake_http_server.h"

FakeHttpServer::FakeHttpServer() = default;

FakeHttpServer::~FakeHttpServer() {
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

void FakeHttpServer::start() {
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // A stop() that comes before the accept loop runs is lost, and the join hangs.
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string FakeHttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}
