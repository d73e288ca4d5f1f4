/*
 * Moves bytes one way, down or up, over several threads until the test is stopped or a thread gets
 * nothing more through. Each thread owns one HTTP session and repeats requests on it, adding to a
 * shared byte count as data passes. The first failure text and the resent totals are shared under
 * the mutex, and a thread adds its resent count only as it ends, so resentBytes() is complete only
 * after stop() has joined the threads.
 */
#include "speed/transfer_streams.h"

#include <algorithm>

namespace {

const std::vector<std::string> userAgent = {"User-Agent: Mozilla/5.0 LinkWeft"};

}  // namespace

TransferStreams::TransferStreams(HttpClient& http, Way way, std::string url, std::stop_token test,
                                 SteadyClock::time_point deadline)
    : http_(http), way_(way), url_(std::move(url)), deadline_(deadline), linked_(test, std::function<void()>([this] { stop_.request_stop(); })) {}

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
  // The request goes out before the first join, so all threads wind down together. A second call,
  // such as the destructor's, finds nothing joinable.
  stop_.request_stop();
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

std::optional<int64_t> TransferStreams::resentBytes() const {
  std::lock_guard lock(mutex_);
  if (resentUnknown_) return std::nullopt;
  return resent_;
}

bool TransferStreams::moveOnce(HttpClient& session, std::stop_token token, int64_t& moved, std::string& error) {
  HttpReply reply;
  // Rounded up and held to at least 1 ms, so a deadline already passed never gives a zero or
  // negative timeout.
  const auto left = std::max(std::chrono::ceil<std::chrono::milliseconds>(deadline_ - SteadyClock::now()),
                             std::chrono::milliseconds(1));
  if (way_ == Way::down) {
    reply = session.stream(HttpGet{url_, userAgent, left}, token, [&](std::string_view chunk) {
      moved += static_cast<int64_t>(chunk.size());
      bytes_ += static_cast<int64_t>(chunk.size());
      return !token.stop_requested();
    });
  } else {
    reply = session.upload(HttpUpload{url_, userAgent, uploadBytes, left}, token, [&](int64_t sent) {
      moved += sent;
      bytes_ += sent;
      return !token.stop_requested();
    });
  }
  if (!reply.responded && reply.error.empty()) reply.error = "no response";
  // A refused upload may have been sent but was not taken.
  if (way_ == Way::up && reply.status >= 400) {
    reply.error = "HTTP " + std::to_string(reply.status);
    // With 3000 bytes sent and then a 413, the shared count drops by 3000 and moved becomes 0,
    // which makes run() record the error and end this thread.
    bytes_ -= moved;
    moved = 0;
  }
  error = reply.error;
  return reply.error.empty();
}

void TransferStreams::run(std::stop_token token) {
  const std::unique_ptr<HttpClient> session = http_.session();
  while (!token.stop_requested()) {
    int64_t moved = 0;
    std::string error;
    const bool ended = moveOnce(*session, token, moved, error);
    if (token.stop_requested()) break;
    // Asked again only after a request that moved something, so that a
    // source that answers nothing is not hammered.
    if (moved == 0) {
      std::lock_guard lock(mutex_);
      if (error_.empty()) error_ = ended ? "empty answer" : error;
      ++failed_;
      break;
    }
  }
  const std::optional<int64_t> resent = session->resentBytes();
  std::lock_guard lock(mutex_);
  resent_ += resent.value_or(0);
  // One session without a figure makes the whole sum unknown for good.
  resentUnknown_ = resentUnknown_ || !resent;
}

std::string uploadRefusal(HttpClient& http, const std::string& url, std::stop_token token) {
  constexpr int64_t smallBody = 65536;
  const HttpReply reply = http.upload(HttpUpload{url, userAgent, smallBody, std::chrono::seconds(5)}, token,
                                      [](int64_t) { return true; });
  // The transport error comes first, as the status means something only once a reply arrived. An
  // empty result means the upload was taken.
  if (!reply.error.empty()) return reply.error;
  if (!reply.responded) return "no response";
  if (reply.status >= 400) return "HTTP " + std::to_string(reply.status);
  return {};
}
