#pragma once
// One accepted connection as the HTTP library reads and writes it, with the
// bounds the library does not keep: a request must arrive whole within a
// time from its first byte (not per byte, so a trickle cannot hold a worker),
// its header block is bounded in bytes and lines, and its body in bytes
// however it is framed. Past a bound the stream fails, the library answers
// 400 (413 for a declared length) and the connection ends.
#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <string>

struct RequestBounds {
  std::chrono::milliseconds arrival{5000};  // from a request's first byte to its last
  size_t headerBytes = 64 * 1024;           // request line and headers
  size_t headerLines = 128;
  size_t rangeLine = 256;  // a few ranges; a browser asks for one
  size_t bodyBytes = (1 << 20) + 64 * 1024;  // the body limit plus room for chunk framing
  std::chrono::milliseconds sendWait{5000};  // for the client to take each piece of an answer
  std::chrono::milliseconds linger{1000};    // after a request cut short, for what is still on its way
  size_t lingerBytes = 1 << 20;
};

class RequestStream : public httplib::Stream {
 public:
  RequestStream(intptr_t socket, const RequestBounds& bounds);

  // Waits up to idleLimit for the next request's first byte; false when the
  // connection ended or stayed silent. The request's time starts here.
  bool awaitRequest(std::chrono::milliseconds idleLimit);
  // Whether the current request is past its header block.
  bool pastHeaders() const { return headersDone_; }
  // A bound was crossed or the connection failed: no further request on it.
  bool failed() const { return failed_; }
  // Before closing a connection whose request was cut short: ends the answer
  // and reads, for a moment, what the client still sends, so that the close
  // does not reset the connection before the client has read the answer.
  void linger();

  bool is_readable() const override { return start_ < end_; }
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return static_cast<socket_t>(socket_); }

 private:
  bool fill(std::chrono::steady_clock::time_point until);
  // Counts what the library takes while the header block lasts, and the body after it.
  bool account(const char* data, size_t size);

  const intptr_t socket_;
  const RequestBounds bounds_;
  char buffer_[4096];
  size_t start_ = 0;
  size_t end_ = 0;
  std::chrono::steady_clock::time_point deadline_;
  bool headersDone_ = false;
  size_t headerBytes_ = 0;
  size_t headerLines_ = 0;
  size_t lineLength_ = 0;
  char lineStart_[6] = {};  // the line's first bytes, in lower case
  bool longRange_ = false;
  char previous_ = 0;
  size_t bodyBytes_ = 0;
  bool failed_ = false;
};
