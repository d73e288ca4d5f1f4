#include "http/metrics_listener.h"

namespace {

// Scrapers keep one connection each; a few workers serve a fleet's
// Prometheus servers and leave none idle for long.
constexpr size_t metricsWorkers = 4;

// The same time whatever the first difference, so that an answer's timing
// tells nothing of the token.
bool sameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

}  // namespace

bool loopbackHost(const std::string& host) {
  if (host == "localhost" || host == "::1" || host == "[::1]") return true;
  // An address only: a name that begins with "127." may lead anywhere.
  return host.rfind("127.", 0) == 0 && host.find_first_not_of("0123456789.") == std::string::npos;
}

MetricsListener::MetricsListener(Scrape scrape, std::string token)
    : scrape_(std::move(scrape)), token_(std::move(token)), server_(metricsWorkers, RequestBounds{}) {
  server_.set_payload_max_length(64 * 1024);
  server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    if (request.path != "/metrics") {
      response.status = 404;
      response.set_content("not found\n", "text/plain; charset=utf-8");
      return;
    }
    if (!authorized(request.get_header_value("Authorization"))) {
      response.status = 401;
      response.set_header("WWW-Authenticate", "Bearer");
      response.set_content("unauthorized\n", "text/plain; charset=utf-8");
      return;
    }
    Answer answer = scrape_(request.get_header_value("Accept"));
    response.set_content(std::move(answer.body), answer.contentType);
  });
}

MetricsListener::~MetricsListener() {
  server_.stop();
  if (serving_.joinable()) serving_.join();
}

bool MetricsListener::authorized(const std::string& header) const {
  if (token_.empty()) return true;
  return sameText(header, "Bearer " + token_);
}

std::optional<std::string> MetricsListener::start(const std::string& host, int port) {
  const std::string bindHost = host.size() > 2 && host.front() == '[' ? host.substr(1, host.size() - 2) : host;
  // Port 0: one the system picks.
  const int bound = port == 0 ? server_.bind_to_any_port(bindHost) : (server_.bind_to_port(bindHost, port) ? port : -1);
  if (bound <= 0) return "cannot listen for metrics on " + host + ":" + std::to_string(port);
  port_ = bound;
  server_.deepenBacklog();
  serving_ = std::jthread([this] { server_.listen_after_bind(); });
  return std::nullopt;
}
