/*
 * Runs HTTP transfers on several threads at once and adds what they move to one shared count.
 * add() starts a thread in run(), which repeats whole requests through moveOnce() until a stop is
 * asked for or a request moves nothing. The test's token is linked to the streams' own stop
 * source, so cancelling the test and calling stop() end them the same way.
 */
#include "speed/transfer_streams.h"

namespace {

const std::vector<std::string> userAgent = {"User-Agent: Mozilla/5.0 LinkWeft"};

}  // namespace

TransferStreams::TransferStreams(HttpClient& http, Way way, std::string url, std::stop_token test)
    : http_(http), way_(way), url_(std::move(url)), linked_(test, std::function<void()>([this] { stop_.request_stop(); })) {}

TransferStreams::~TransferStreams() {
  stop();
}

void TransferStreams::add() {
  threads_.emplace_back([this, token = stop_.get_token()] { run(token); });
}

std::string TransferStreams::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

void TransferStreams::stop() {
  stop_.request_stop();
  // The joinable check lets the destructor come through here again after an explicit stop().
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

bool TransferStreams::moveOnce(std::stop_token token, int64_t& moved, std::string& error) {
  HttpReply reply;
  if (way_ == Way::down) {
    reply = http_.stream(HttpGet{url_, userAgent, {}}, token, [&](std::string_view chunk) {
      moved += static_cast<int64_t>(chunk.size());
      bytes_ += static_cast<int64_t>(chunk.size());
      return !token.stop_requested();
    });
  } else {
    reply = http_.upload(HttpUpload{url_, userAgent, uploadBytes}, token, [&](int64_t sent) {
      moved += sent;
      bytes_ += sent;
      return !token.stop_requested();
    });
  }
  if (!reply.responded && reply.error.empty()) reply.error = "no response";
  // A refused upload may have been sent but was not taken.
  if (way_ == Way::up && reply.status >= 400) {
    reply.error = "HTTP " + std::to_string(reply.status);
    // Takes back this request's bytes alone, since other streams add to the same count; moved at 0
    // then makes run() end the stream.
    bytes_ -= moved;
    moved = 0;
  }
  error = reply.error;
  return reply.error.empty();
}

void TransferStreams::run(std::stop_token token) {
  while (!token.stop_requested()) {
    int64_t moved = 0;
    std::string error;
    const bool ended = moveOnce(token, moved, error);
    // A request cut short by the stop may carry an error or no bytes; leaving here keeps it out of
    // the failures.
    if (token.stop_requested()) return;
    // Asked again only after a request that moved something, so that a
    // source that answers nothing is not hammered.
    if (moved == 0) {
      std::lock_guard lock(mutex_);
      if (error_.empty()) error_ = ended ? "empty answer" : error;
      ++failed_;
      return;
    }
  }
}

std::string uploadRefusal(HttpClient& http, const std::string& url, std::stop_token token) {
  constexpr int64_t smallBody = 65536;
  const HttpReply reply = http.upload(HttpUpload{url, userAgent, smallBody}, token, [](int64_t) { return true; });
  if (!reply.error.empty()) return reply.error;
  if (!reply.responded) return "no response";
  if (reply.status >= 400) return "HTTP " + std::to_string(reply.status);
  return {};
}
