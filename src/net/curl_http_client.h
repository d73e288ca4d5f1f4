#pragma once
#include "net/http_client.h"

// Each request on a connection of its own.
class CurlHttpClient : public HttpClient {
 public:
  CurlHttpClient();
  HttpReply stream(const HttpGet& request, std::stop_token token,
                   const std::function<bool(std::string_view)>& onChunk) override;
  HttpReply upload(const HttpUpload& request, std::stop_token token,
                   const std::function<bool(int64_t sent)>& onSent) override;
  std::unique_ptr<HttpClient> session() override;
};
