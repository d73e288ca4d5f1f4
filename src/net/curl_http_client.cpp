#include "net/curl_http_client.h"

#include <curl/curl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

namespace {

// Bytes a TCP socket has sent again; none when the system will not say.
std::optional<int64_t> socketResentBytes(curl_socket_t socket) {
  tcp_info info{};
  socklen_t length = sizeof info;
  if (getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return std::nullopt;
  return static_cast<int64_t>(info.tcpi_total_retrans) * info.tcpi_snd_mss;
}

// The sockets of one handle's transfers, so that a stop request can cut a
// blocked read or write short at once instead of at curl's next progress
// call, and what they sent again.
class TransferSockets {
 public:
  // Before each transfer: a stop of an earlier one no longer holds.
  void begin(bool upload) {
    std::lock_guard lock(mutex_);
    upload_ = upload;
    stopped_ = false;
  }

  curl_socket_t open(curlsocktype purpose, const curl_sockaddr& address) {
    std::lock_guard lock(mutex_);
    if (stopped_) return CURL_SOCKET_BAD;
    const curl_socket_t socket = ::socket(address.family, address.socktype, address.protocol);
    if (socket == CURL_SOCKET_BAD) return socket;
    if (upload_ && purpose == CURLSOCKTYPE_IPCXN && address.family != AF_UNIX) chooseSending(socket);
    open_.insert(socket);
    return socket;
  }
  int close(curl_socket_t socket) {
    std::lock_guard lock(mutex_);
    if (open_.erase(socket) > 0) resentByClosed_ += socketResentBytes(socket).value_or(0);
    return ::close(socket);
  }
  std::optional<int64_t> resentBytes() {
    std::lock_guard lock(mutex_);
    int64_t resent = resentByClosed_;
    for (const curl_socket_t socket : open_) {
      const auto bytes = socketResentBytes(socket);
      if (!bytes) return std::nullopt;
      resent += *bytes;
    }
    return resent;
  }
  void stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    for (const curl_socket_t socket : open_) ::shutdown(socket, SHUT_RDWR);
  }

 private:
  static void chooseSending(curl_socket_t socket) {
    // Not every kernel offers cubic; the default then stays.
    static constexpr char cubic[] = "cubic";
    setsockopt(socket, IPPROTO_TCP, TCP_CONGESTION, cubic, sizeof cubic - 1);
    // Little unsent data waits in the socket, so bytes handed over are close
    // to bytes on their way.
    const int lowWater = 128 * 1024;
    setsockopt(socket, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &lowWater, sizeof lowWater);
  }

  std::mutex mutex_;
  bool upload_ = false;
  bool stopped_ = false;
  std::set<curl_socket_t> open_;
  int64_t resentByClosed_ = 0;
};

struct Transfer {
  const std::function<bool(std::string_view)>* onChunk = nullptr;
  const std::function<bool(int64_t)>* onSent = nullptr;
  int64_t unsent = 0;
  std::stop_token token;
  bool stoppedByCaller = false;
};

size_t onBody(char* data, size_t size, size_t count, void* context) {
  auto* transfer = static_cast<Transfer*>(context);
  const size_t length = size * count;
  if (!transfer->onChunk) return length;  // an upload's answer is not wanted
  if (!(*transfer->onChunk)(std::string_view(data, length))) {
    transfer->stoppedByCaller = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

// The upload's body: a fixed, not very compressible pattern.
size_t onSendRoom(char* buffer, size_t size, size_t count, void* context) {
  auto* transfer = static_cast<Transfer*>(context);
  const auto length = static_cast<size_t>(std::min<int64_t>(transfer->unsent, static_cast<int64_t>(size * count)));
  const std::string_view pattern = uploadPattern();
  for (size_t done = 0; done < length;) {
    const size_t piece = std::min(length - done, pattern.size());
    std::memcpy(buffer + done, pattern.data(), piece);
    done += piece;
  }
  if (length > 0 && !(*transfer->onSent)(static_cast<int64_t>(length))) {
    transfer->stoppedByCaller = true;
    return CURL_READFUNC_ABORT;
  }
  transfer->unsent -= static_cast<int64_t>(length);
  return length;
}

int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(context);
  return transfer->token.stop_requested() ? 1 : 0;
}

curl_socket_t onOpenSocket(void* context, curlsocktype purpose, curl_sockaddr* address) {
  return static_cast<TransferSockets*>(context)->open(purpose, *address);
}

int onCloseSocket(void* context, curl_socket_t socket) {
  return static_cast<TransferSockets*>(context)->close(socket);
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

// One exchange on the handle h, whose connection stays for the next: the
// request as set up by the caller, performed, and read back.
HttpReply perform(CURL* h, TransferSockets& sockets, const std::string& url, std::vector<std::string> headerLines,
                  std::chrono::milliseconds timeLimit, Transfer& transfer, const std::function<void(CURL*)>& setUp) {
  HttpReply reply;
  if (!h) {
    reply.error = "http client unavailable";
    return reply;
  }
  // Options of the last request go; its connection stays.
  curl_easy_reset(h);
  sockets.begin(transfer.onSent != nullptr);
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  for (const auto& header : headerLines) headers.reset(curl_slist_append(headers.release(), header.c_str()));
  std::stop_callback onStop(transfer.token, [&sockets] { sockets.stop(); });
  char errorText[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 65536L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeLimit.count()));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, onOpenSocket);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &sockets);
  curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, onCloseSocket);
  curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, &sockets);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  setUp(h);

  const CURLcode code = curl_easy_perform(h);
  // Nothing may point at this call's headers, buffer or transfer once it returns.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);

  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  reply.status = static_cast<int>(status);
  reply.responded = status > 0;
  const char* contentType = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType) {
    reply.contentType = contentType;
  }
  if (code == CURLE_OK || transfer.stoppedByCaller) return reply;
  if (code == CURLE_ABORTED_BY_CALLBACK || transfer.token.stop_requested()) {
    reply.error = "cancelled";
  } else {
    reply.error = errorText[0] ? errorText : curl_easy_strerror(code);
  }
  return reply;
}

// A handle kept from request to request, and with it its connection.
class CurlSession : public HttpClient {
 public:
  CurlSession() : easy_(curl_easy_init()) {}
  HttpReply stream(const HttpGet& request, std::stop_token token,
                   const std::function<bool(std::string_view)>& onChunk) override;
  HttpReply upload(const HttpUpload& request, std::stop_token token,
                   const std::function<bool(int64_t sent)>& onSent) override;
  std::unique_ptr<HttpClient> session() override { return std::make_unique<CurlSession>(); }
  std::optional<int64_t> resentBytes() const override { return sockets_.resentBytes(); }

 private:
  // Outlives the handle: cleaning the handle up closes its connection through it.
  mutable TransferSockets sockets_;
  std::unique_ptr<CURL, EasyDeleter> easy_;
};

HttpReply CurlSession::stream(const HttpGet& request, std::stop_token token,
                              const std::function<bool(std::string_view)>& onChunk) {
  Transfer transfer;
  transfer.onChunk = &onChunk;
  transfer.token = token;
  return perform(easy_.get(), sockets_, request.url, request.headers, request.timeLimit, transfer, [](CURL*) {});
}

HttpReply CurlSession::upload(const HttpUpload& request, std::stop_token token,
                              const std::function<bool(int64_t)>& onSent) {
  Transfer transfer;
  transfer.onSent = &onSent;
  transfer.unsent = std::max<int64_t>(request.bytes, 0);
  transfer.token = token;
  std::vector<std::string> headers = request.headers;
  // No wait for a "100 Continue" before the body.
  headers.push_back("Expect:");
  headers.push_back("Content-Type: application/octet-stream");
  return perform(easy_.get(), sockets_, request.url, headers, request.timeLimit, transfer, [&](CURL* h) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer.unsent));
    curl_easy_setopt(h, CURLOPT_READFUNCTION, onSendRoom);
    curl_easy_setopt(h, CURLOPT_READDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, 65536L);
  });
}

}  // namespace

std::unique_ptr<HttpClient> makeSystemHttpClient() {
  return std::make_unique<CurlHttpClient>();
}

CurlHttpClient::CurlHttpClient() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpReply CurlHttpClient::stream(const HttpGet& request, std::stop_token token,
                                 const std::function<bool(std::string_view)>& onChunk) {
  return CurlSession().stream(request, token, onChunk);
}

HttpReply CurlHttpClient::upload(const HttpUpload& request, std::stop_token token,
                                 const std::function<bool(int64_t)>& onSent) {
  return CurlSession().upload(request, token, onSent);
}

std::unique_ptr<HttpClient> CurlHttpClient::session() {
  return std::make_unique<CurlSession>();
}
