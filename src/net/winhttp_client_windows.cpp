// The HTTP client on WinHTTP: Windows' own TLS and certificate store,
// redirects followed, the proxy from the environment or else the system's.
#include "net/http_client.h"

#include "platform/wide_text_windows.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Upper limit for one read, and so for one chunk handed to onChunk.
constexpr DWORD readBufferBytes = 65536;

// WinHTTP's own codes have their text in winhttp.dll, other codes in the system's table. The
// trailing line end is trimmed and the number is appended, so a code without any text reads like
// "error (12999)".
std::string errorText(DWORD code) {
  char* text = nullptr;
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                      (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST ? FORMAT_MESSAGE_FROM_HMODULE
                                                                                 : FORMAT_MESSAGE_FROM_SYSTEM);
  const DWORD length = FormatMessageA(flags, GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<char*>(&text),
                                      0, nullptr);
  std::string message = length && text ? std::string(text, length) : "error";
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text, which the caller must
  // release with LocalFree.
  if (text) LocalFree(text);
  while (!message.empty() && std::isspace(static_cast<unsigned char>(message.back()))) message.pop_back();
  return message + " (" + std::to_string(code) + ")";
}

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  // A variable set to an empty string counts as unset, so an empty https_proxy means no proxy.
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

std::string lowered(std::string text) {
  // The lambda takes unsigned char because tolower is undefined for negative char values.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The proxy named by the environment for this scheme and host, read the way
// libcurl reads it: https_proxy for https, http_proxy for http, and no_proxy
// ("*", or a list of host names and domain suffixes) to bypass it.
std::string environmentProxy(bool secure, const std::string& host) {
  const auto proxy = environment(secure ? "https_proxy" : "http_proxy");
  if (!proxy) return {};
  if (const auto bypass = environment("no_proxy")) {
    const std::string name = lowered(host);
    size_t start = 0;
    while (start <= bypass->size()) {
      // Without a further comma, find gives npos and min turns it into the end of the list. For
      // "a,b" the entries are [0,1) and [2,3); start then becomes 4, past the size of 3, and the
      // loop ends.
      const size_t end = std::min(bypass->find(',', start), bypass->size());
      std::string entry = lowered(bypass->substr(start, end - start));
      entry.erase(0, entry.find_first_not_of(' '));
      entry.erase(entry.find_last_not_of(' ') + 1);
      if (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
      if (entry == "*" || (!entry.empty() && (name == entry || (name.size() > entry.size() &&
                                                                  name.ends_with("." + entry))))) {
        return {};
      }
      start = end + 1;
    }
  }
  return *proxy;
}

// Owns one WinHTTP handle and closes it at scope end. Copying is forbidden because two owners
// would close the same handle twice.
struct InternetHandle {
  HINTERNET handle = nullptr;
  explicit InternetHandle(HINTERNET value) : handle(value) {}
  ~InternetHandle() {
    if (handle) WinHttpCloseHandle(handle);
  }
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
};

// Closes the request once, from whichever side gets there first: a stop
// request cuts a blocked call short this way.
class RequestCloser {
 public:
  explicit RequestCloser(HINTERNET request) : request_(request) {}
  ~RequestCloser() { close(); }
  void close() {
    std::lock_guard lock(mutex_);
    if (request_) WinHttpCloseHandle(request_);
    // Cleared under the lock, so the destructor finds nothing left to close after a stop request
    // has closed the handle.
    request_ = nullptr;
  }

 private:
  std::mutex mutex_;
  HINTERNET request_;
};

// Holds one WinHTTP session, on which each exchange opens its own connection and request handles.
// If the session cannot be opened, the constructor does not throw: session_ stays null and
// exchange reports the failure.
class WinHttpClient : public HttpClient {
 public:
  WinHttpClient() {
    // WinHTTP's own proxy setting; no proxy discovery, which would send
    // queries of its own.
    session_ = WinHttpOpen(L"LinkWeft", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                           WINHTTP_NO_PROXY_BYPASS, 0);
  }
  ~WinHttpClient() override {
    if (session_) WinHttpCloseHandle(session_);
  }

  HttpReply stream(const HttpGet& request, std::stop_token token,
                   const std::function<bool(std::string_view)>& onChunk) override;
  // Windows' own TCP stack chooses the congestion control (CUBIC by default).
  HttpReply upload(const HttpUpload& request, std::stop_token token,
                   const std::function<bool(int64_t)>& onSent) override;
  // A session of its own keeps its connections for its next requests; the
  // statistics of a WinHTTP connection's socket are out of reach.
  std::unique_ptr<HttpClient> session() override { return std::make_unique<WinHttpClient>(); }

 private:
  // One exchange; body is null for a GET. An upload's answer body is read and dropped.
  HttpReply exchange(const std::string& url, const std::vector<std::string>& headerLines,
                     std::chrono::milliseconds timeLimit, std::stop_token token, const HttpUpload* body,
                     const std::function<bool(int64_t)>& onSent,
                     const std::function<bool(std::string_view)>& onChunk);

  HINTERNET session_ = nullptr;
};

// Sets every per-call time limit to what is left of the whole exchange.
bool limitCalls(HINTERNET request, std::optional<Clock::time_point> deadline) {
  // No deadline leaves the time limits of the request as they are.
  if (!deadline) return true;
  // Rounded up, so that 0.4 ms left becomes 1 and not 0, which WinHTTP would take as no limit at
  // all.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  if (left <= 0) return false;
  DWORD ms = static_cast<DWORD>(std::min<int64_t>(left, INT32_MAX));
  // The wait for the status line has a limit of its own.
  return WinHttpSetTimeouts(request, static_cast<int>(ms), static_cast<int>(ms), static_cast<int>(ms),
                            static_cast<int>(ms)) &&
         WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &ms, sizeof ms);
}

HttpReply WinHttpClient::stream(const HttpGet& request, std::stop_token token,
                                const std::function<bool(std::string_view)>& onChunk) {
  // onSent can stay empty here: exchange calls it only when there is a body.
  return exchange(request.url, request.headers, request.timeLimit, token, nullptr, {}, onChunk);
}

HttpReply WinHttpClient::upload(const HttpUpload& request, std::stop_token token,
                                const std::function<bool(int64_t)>& onSent) {
  std::vector<std::string> headers = request.headers;
  headers.push_back("Content-Type: application/octet-stream");
  // The answer's chunks are accepted and ignored, so the exchange still reads the answer to its
  // end.
  return exchange(request.url, headers, request.timeLimit, token, &request, onSent,
                  [](std::string_view) { return true; });
}

// Writes the generated body in pieces; false when writing failed. Sets
// stoppedBySender when onSent asked to stop.
bool sendBody(HINTERNET handle, int64_t bytes, const std::function<bool(int64_t)>& onSent, bool& stoppedBySender) {
  const std::string_view piece = uploadPattern();
  // A negative size counts as an empty body. The pattern is sent again and again, the last piece
  // shortened: with a pattern of 64 bytes, 150 bytes go out as 64, 64 and 22.
  int64_t left = std::max<int64_t>(bytes, 0);
  while (left > 0) {
    const auto length = static_cast<DWORD>(std::min<int64_t>(left, static_cast<int64_t>(piece.size())));
    DWORD written = 0;
    if (!WinHttpWriteData(handle, piece.data(), length, &written)) return false;
    // Counts what was really written, which is also the figure onSent gets.
    left -= written;
    if (!onSent(written)) {
      stoppedBySender = true;
      return true;
    }
  }
  return true;
}

// Runs one request from start to end on the calling thread: split the URL, open the handles, set
// the options, send headers and body, wait for the answer, then pass its body on in chunks.
// Failures come back in reply.error; status, responded and contentType keep what was learned
// before the failure.
HttpReply WinHttpClient::exchange(const std::string& requestUrl, const std::vector<std::string>& headerLines,
                                  std::chrono::milliseconds timeLimit, std::stop_token token, const HttpUpload* body,
                                  const std::function<bool(int64_t)>& onSent,
                                  const std::function<bool(std::string_view)>& onChunk) {
  HttpReply reply;
  std::optional<Clock::time_point> deadline;
  // A limit of zero or less means no deadline.
  if (timeLimit.count() > 0) deadline = Clock::now() + timeLimit;
  // The order of the checks matters. A stop closes the request handle, which makes the blocked
  // call fail with some unrelated code, so the token is asked first. An error after the deadline
  // likewise counts as a time-out, whatever its code.
  const auto failed = [&](DWORD code) {
    if (token.stop_requested()) {
      reply.error = "cancelled";
    } else if (code == ERROR_WINHTTP_TIMEOUT || (deadline && Clock::now() >= *deadline)) {
      reply.error = "timeout after " + std::to_string(timeLimit.count()) + " ms";
    } else {
      reply.error = errorText(code);
    }
    return reply;
  };
  if (!session_) return failed(GetLastError());

  std::wstring url = widen(requestUrl);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // A length of -1 asks WinHttpCrackUrl for a pointer into url instead of a copy. The parts are
  // therefore not null-terminated, need their lengths when copied, and are valid only while url is
  // unchanged.
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts) ||
      (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)) {
    reply.error = "unsupported url: " + requestUrl;
    return reply;
  }
  const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  // The extra info starts at the "?", so path "/a" and extra info "?b=1" join to "/a?b=1".
  std::wstring target = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                        std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target.empty()) target = L"/";

  InternetHandle connection(WinHttpConnect(session_, host.c_str(), parts.nPort, 0));
  if (!connection.handle) return failed(GetLastError());
  const HINTERNET handle = WinHttpOpenRequest(connection.handle, body ? L"POST" : L"GET", target.c_str(), nullptr, WINHTTP_NO_REFERER,
                                              WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0);
  if (!handle) return failed(GetLastError());
  RequestCloser closer(handle);
  // Declared after closer so that it is destroyed first: its destructor waits for a callback
  // running on another thread, which still uses closer. If the stop was requested earlier, the
  // callback runs right here.
  std::stop_callback onStop(token, [&closer] { closer.close(); });

  DWORD redirects = WINHTTP_OPTION_REDIRECT_POLICY_ALWAYS;
  // This policy also follows redirects from https to http, which WinHTTP refuses by default.
  WinHttpSetOption(handle, WINHTTP_OPTION_REDIRECT_POLICY, &redirects, sizeof redirects);
  const std::string proxy = environmentProxy(secure, narrow(host));
  std::wstring proxyName = widen(proxy);
  // Without a proxy from the environment, the request keeps the session's proxy setting.
  if (!proxy.empty()) {
    WINHTTP_PROXY_INFO named{WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxyName.data(), nullptr};
    WinHttpSetOption(handle, WINHTTP_OPTION_PROXY, &named, sizeof named);
  }
  std::wstring headers;
  for (const auto& header : headerLines) headers += widen(header) + L"\r\n";

  // The stop may have come during the set-up, with the handle closed already. The code 0 is never
  // shown, since failed looks at the token first.
  if (token.stop_requested()) return failed(0);
  if (!limitCalls(handle, deadline)) return failed(ERROR_WINHTTP_TIMEOUT);
  // The total length announced here is clamped exactly as the size given to sendBody below. The
  // two must agree, or the body would not match its announced length.
  if (!WinHttpSendRequest(handle, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                          static_cast<DWORD>(headers.size()), WINHTTP_NO_REQUEST_DATA, 0,
                          body ? static_cast<DWORD>(std::clamp<int64_t>(body->bytes, 0, UINT32_MAX)) : 0, 0)) {
    return failed(GetLastError());
  }
  if (body) {
    bool stoppedBySender = false;
    if (!sendBody(handle, std::clamp<int64_t>(body->bytes, 0, UINT32_MAX), onSent, stoppedBySender)) {
      return failed(GetLastError());
    }
    // A stop by the sender is no error: the reply goes back with responded still false, without
    // waiting for an answer to an incomplete body.
    if (stoppedBySender) return reply;
  }
  // Sending has used up part of the time, so the limits are set anew for the wait.
  if (!limitCalls(handle, deadline)) return failed(ERROR_WINHTTP_TIMEOUT);
  if (!WinHttpReceiveResponse(handle, nullptr)) return failed(GetLastError());

  DWORD status = 0;
  DWORD size = sizeof status;
  if (WinHttpQueryHeaders(handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                          &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    reply.status = static_cast<int>(status);
  }
  reply.responded = true;
  DWORD typeBytes = 0;
  // Called without a buffer only to learn the size, in bytes and with the terminator: 20 for
  // "text/html". The second call sets typeBytes to 18, without the terminator, hence the resize. A
  // missing header leaves 0 and the type empty.
  WinHttpQueryHeaders(handle, WINHTTP_QUERY_CONTENT_TYPE, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                      &typeBytes, WINHTTP_NO_HEADER_INDEX);
  if (typeBytes > 0) {
    std::wstring type(typeBytes / sizeof(wchar_t), L'\0');
    if (WinHttpQueryHeaders(handle, WINHTTP_QUERY_CONTENT_TYPE, WINHTTP_HEADER_NAME_BY_INDEX, type.data(), &typeBytes,
                            WINHTTP_NO_HEADER_INDEX)) {
      type.resize(typeBytes / sizeof(wchar_t));
      reply.contentType = narrow(type);
    }
  }

  // A body that ends before its announced length was cut short.
  std::optional<uint64_t> announced;
  // Room for the 20 digits of the largest 64-bit number and the terminator.
  wchar_t length[32] = {};
  DWORD lengthBytes = sizeof length;
  if (WinHttpQueryHeaders(handle, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, length, &lengthBytes,
                          WINHTTP_NO_HEADER_INDEX)) {
    announced = std::wcstoull(length, nullptr, 10);
  }
  uint64_t received = 0;

  std::vector<char> buffer(readBufferBytes);
  for (;;) {
    if (token.stop_requested()) return failed(0);
    // Renewed before each read, so that many short waits cannot add up to more than the whole
    // limit.
    if (!limitCalls(handle, deadline)) return failed(ERROR_WINHTTP_TIMEOUT);
    // Whatever has arrived, as soon as it has: a read of the whole buffer
    // could wait for bytes that come late or never.
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(handle, &available)) return failed(GetLastError());
    if (available == 0) break;  // the body ended
    DWORD got = 0;
    // What does not fit into the buffer stays for the next round: of 100000 available bytes, at
    // most 65536 are read now.
    if (!WinHttpReadData(handle, buffer.data(), std::min(available, readBufferBytes), &got)) {
      return failed(GetLastError());
    }
    if (got == 0) break;
    received += got;
    // The receiver has had enough: this returns before the length check, so a body left early is
    // not reported as cut short.
    if (!onChunk(std::string_view(buffer.data(), got))) return reply;
  }
  // With 1000 bytes announced and 400 received, the error says "400 of 1000 bytes". An answer
  // without a length, such as a chunked one, skips this check.
  if (announced && received < *announced) {
    reply.error = "body cut short: " + std::to_string(received) + " of " + std::to_string(*announced) + " bytes";
  }
  return reply;
}

}  // namespace

// The class is local to this file, so callers get it only through the HttpClient interface.
std::unique_ptr<HttpClient> makeSystemHttpClient() {
  return std::make_unique<WinHttpClient>();
}
