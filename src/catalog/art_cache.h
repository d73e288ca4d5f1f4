#pragma once
// Game artwork at "/art/<game id>": the user's own picture beside the
// executable, else Steam's store artwork from a disk cache. A missing picture
// is answered at once and downloaded in the background for the next request.
#include "base/clock.h"
#include "base/endpoints.h"
#include "http/router.h"
#include "net/http_client.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class ArtCache {
 public:
  using Clock = std::function<SteadyClock::time_point()>;

  // exeFolder holds the user's "art" folder and the "cache/art" folder;
  // timeLimit bounds each request to an image server.
  ArtCache(HttpClient& http, const Endpoints& endpoints, std::filesystem::path exeFolder, Clock clock,
           std::chrono::milliseconds timeLimit = std::chrono::seconds(10));
  ~ArtCache();

  void registerRoutes(Router& router);
  void serveArt(const httplib::Request& request, httplib::Response& response);

  // Downloads one picture into the cache unless it is cached, being
  // downloaded, or failed less than two minutes ago.
  void prefetchArt(const std::string& id, int appid, const std::string& kind, std::stop_token token = {});
  // The first picture Steam's image servers give, trying every file name on
  // every server.
  std::optional<std::string> fetchSteamArt(int appid, const std::string& kind, std::stop_token token = {});

  std::filesystem::path artCachePath(const std::string& key) const;

 private:
  std::shared_ptr<std::mutex> artLock(const std::string& key);
  // Downloaded pictures that the cache folder could not take (read-only, full).
  std::optional<std::string> unsavedArt(const std::string& key);
  void keepUnsaved(const std::string& key, const std::string& bytes);
  void startPrefetch(const std::string& id, int appid, const std::string& kind);

  HttpClient& http_;
  const Endpoints& endpoints_;
  const std::filesystem::path exeFolder_;
  const Clock clock_;
  const std::chrono::milliseconds timeLimit_;

  std::mutex artMu_;  // guards artLocks_, artFailed_ and unsaved_
  std::map<std::string, std::shared_ptr<std::mutex>> artLocks_;
  std::map<std::string, SteadyClock::time_point> artFailed_;
  std::map<std::string, std::string> unsaved_;
  size_t unsavedBytes_ = 0;

  struct Task {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };
  std::mutex tasksMu_;
  std::list<Task> tasks_;
};

// Steam application whose store artwork stands for the game; 0 when none.
int steamArtApp(const std::string& id);

// Whether an id from a request can only name a file inside the art folders,
// on every platform.
bool safeArtId(const std::string& id);
