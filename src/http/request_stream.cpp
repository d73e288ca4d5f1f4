/*
 * Feeds the HTTP library from a small buffer and counts what it takes against the bounds.
 * awaitRequest resets the counts and sets the deadline, read refills the buffer before that
 * deadline and passes the bytes through account, and a crossed bound sets failed_, after which
 * reads and further requests are refused.
 */
#include "http/request_stream.h"

#include "net/served_socket.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

int waitMsUntil(std::chrono::steady_clock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
  // A moment already past gives 0, not a negative wait.
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

}  // namespace

RequestStream::RequestStream(intptr_t socket, const RequestBounds& bounds) : socket_(socket), bounds_(bounds) {}

bool RequestStream::awaitRequest(std::chrono::milliseconds idleLimit) {
  if (failed_) return false;
  headersDone_ = false;
  headerBytes_ = headerLines_ = lineLength_ = bodyBytes_ = 0;
  longRange_ = false;
  previous_ = 0;
  // Bytes left in the buffer already belong to the next request, so it starts without a wait.
  if (start_ == end_ && !fill(std::chrono::steady_clock::now() + idleLimit)) return false;
  deadline_ = std::chrono::steady_clock::now() + bounds_.arrival;
  return true;
}

bool RequestStream::fill(std::chrono::steady_clock::time_point until) {
  // Checked first: a client that keeps a byte ready at every look would
  // otherwise never meet the deadline.
  if (std::chrono::steady_clock::now() >= until) return false;
  if (waitReadable(socket_, waitMsUntil(until)) != Readiness::ready) return false;
  const long got = receiveSome(socket_, buffer_, sizeof buffer_);
  if (got <= 0) return false;
  start_ = 0;
  end_ = static_cast<size_t>(got);
  return true;
}

ssize_t RequestStream::read(char* ptr, size_t size) {
  if (failed_) return -1;
  if (start_ == end_ && !fill(deadline_)) {
    failed_ = true;
    return -1;
  }
  const size_t taken = std::min(size, end_ - start_);
  if (!account(buffer_ + start_, taken)) {
    failed_ = true;
    return -1;
  }
  std::memcpy(ptr, buffer_ + start_, taken);
  start_ += taken;
  return static_cast<ssize_t>(taken);
}

bool RequestStream::account(const char* data, size_t size) {
  size_t i = 0;
  for (; i < size && !headersDone_; ++i) {
    ++headerBytes_;
    ++lineLength_;
    if (lineLength_ <= sizeof lineStart_) {
      lineStart_[lineLength_ - 1] = static_cast<char>(std::tolower(static_cast<unsigned char>(data[i])));
    }
    // lineStart_ is not cleared between lines, but with the default rangeLine of 256 a line this
    // long has overwritten all six bytes.
    longRange_ = longRange_ || (lineLength_ > bounds_.rangeLine &&
                                std::memcmp(lineStart_, "range:", sizeof lineStart_) == 0);
    if (data[i] == '\n') {
      // Only an empty line ended by CR LF closes the block, as the library reads it.
      headersDone_ = lineLength_ == 2 && previous_ == '\r';
      ++headerLines_;
      lineLength_ = 0;
    }
    previous_ = data[i];
  }
  // A piece may hold the end of the headers and the start of the body: of 100 bytes whose empty
  // line ends at byte 80, 20 count as body.
  bodyBytes_ += size - i;
  return headerBytes_ <= bounds_.headerBytes && headerLines_ <= bounds_.headerLines && !longRange_ &&
         bodyBytes_ <= bounds_.bodyBytes;
}

void RequestStream::linger() {
  endSending(socket_);
  const auto until = std::chrono::steady_clock::now() + bounds_.linger;
  // Each fill replaces the buffer, so end_ is what just arrived; the total may pass lingerBytes by
  // less than one buffer.
  for (size_t dropped = 0; dropped < bounds_.lingerBytes && fill(until);) dropped += end_;
  start_ = end_ = 0;
}

bool RequestStream::is_writable() const { return waitWritable(socket_, 0) == Readiness::ready; }

ssize_t RequestStream::write(const char* ptr, size_t size) {
  size_t sent = 0;
  while (sent < size) {
    // The wait starts anew for each piece, so a slow client that keeps reading is not cut off.
    if (waitWritable(socket_, static_cast<int>(bounds_.sendWait.count())) != Readiness::ready) return -1;
    const long wrote = sendSome(socket_, ptr + sent, size - sent);
    if (wrote <= 0) return -1;
    sent += static_cast<size_t>(wrote);
  }
  return static_cast<ssize_t>(size);
}

void RequestStream::get_remote_ip_and_port(std::string& ip, int& port) const { peerAddress(socket_, ip, port); }

void RequestStream::get_local_ip_and_port(std::string& ip, int& port) const { ownAddress(socket_, ip, port); }
