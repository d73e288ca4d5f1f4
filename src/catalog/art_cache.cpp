#include "catalog/art_cache.h"

#include "base/whole_file.h"
#include "catalog/image_type.h"
#include "http/answers.h"
#include "http/static_file.h"


namespace {

constexpr size_t maxPictureBytes = 8 << 20;
// A picture the player supplies is sent as it is read; one past this is not
// a card or a banner but a mistake, and is not sent at all.
constexpr uintmax_t maxSuppliedBytes = 16 << 20;
constexpr auto failurePause = std::chrono::seconds(120);
// Pictures kept in memory when the cache folder cannot take them.
constexpr size_t maxUnsavedBytes = 32 << 20;

const std::vector<std::string>& artFiles(const std::string& kind) {
  static const std::vector<std::string> card = {"library_600x900_2x.jpg", "library_600x900.jpg", "header.jpg"};
  static const std::vector<std::string> hero = {"library_hero.jpg", "header.jpg"};
  return kind == "hero" ? hero : card;
}

std::string withAppId(std::string base, int appid) {
  if (const size_t at = base.find("%d"); at != std::string::npos) base.replace(at, 2, std::to_string(appid));
  return base;
}

}  // namespace

int steamArtApp(const std::string& id) {
  static const std::map<std::string, int> apps = {
      {"cs2", 730},      {"dota2", 570},  {"deadlock", 1422450}, {"ow2", 2357570}, {"apex", 1172470},
      {"pubg", 578080}, {"cod", 1938090}, {"r6", 359550},         {"rl", 252950},
  };
  const auto it = apps.find(id);
  return it == apps.end() ? 0 : it->second;
}

bool safeArtId(const std::string& id) {
  // A backslash or colon means a path or a drive on Windows; "." and ".."
  // name folders; a NUL byte would cut the file name short.
  if (id == "." || id == "..") return false;
  return id.find_first_of(std::string("\\:\0", 3)) == std::string::npos;
}

ArtCache::ArtCache(HttpClient& http, const Endpoints& endpoints, std::filesystem::path exeFolder, Clock clock,
                   std::chrono::milliseconds timeLimit)
    : http_(http),
      endpoints_(endpoints),
      exeFolder_(std::move(exeFolder)),
      clock_(std::move(clock)),
      timeLimit_(timeLimit) {}

ArtCache::~ArtCache() {
  std::lock_guard lock(tasksMu_);
  for (auto& task : tasks_) task.thread.request_stop();
  tasks_.clear();
}

std::filesystem::path ArtCache::artCachePath(const std::string& key) const {
  return exeFolder_ / "cache" / "art" / (key + ".img");
}

std::shared_ptr<std::mutex> ArtCache::artLock(const std::string& key) {
  std::lock_guard lock(artMu_);
  auto& entry = artLocks_[key];
  if (!entry) entry = std::make_shared<std::mutex>();
  return entry;
}

std::optional<std::string> ArtCache::unsavedArt(const std::string& key) {
  std::lock_guard lock(artMu_);
  const auto it = unsaved_.find(key);
  if (it == unsaved_.end()) return std::nullopt;
  return it->second;
}

void ArtCache::keepUnsaved(const std::string& key, const std::string& bytes) {
  std::lock_guard lock(artMu_);
  if (unsaved_.contains(key) || unsavedBytes_ + bytes.size() > maxUnsavedBytes) return;
  unsaved_[key] = bytes;
  unsavedBytes_ += bytes.size();
}

void ArtCache::registerRoutes(Router& router) {
  router.add("/art/", [this](const httplib::Request& request, httplib::Response& response) {
    serveArt(request, response);
  });
}

void ArtCache::serveArt(const httplib::Request& request, httplib::Response& response) {
  const std::string& path = request.path;
  const std::string id = path.substr(path.rfind('/') + 1);
  if (!safeArtId(id)) {
    answerNotFound(response);
    return;
  }
  const std::string kind = request.get_param_value("k") == "hero" ? "hero" : "card";
  const std::string key = id + "_" + kind;

  const auto userFolder = exeFolder_ / "art";
  for (const char* extension : {".jpg", ".jpeg", ".png", ".webp"}) {
    for (const auto& name : {key, id}) {
      const auto candidate = userFolder / (name + extension);
      std::error_code error;
      if (std::filesystem::is_regular_file(candidate, error)) {
        if (std::filesystem::file_size(candidate, error) > maxSuppliedBytes || error) {
          answerNotFound(response);
        } else {
          serveStaticFile(request, response, candidate);
        }
        return;
      }
    }
  }

  if (const int appid = steamArtApp(id); appid > 0) {
    auto bytes = readWholeFile(artCachePath(key));
    if (!bytes) bytes = unsavedArt(key);
    if (bytes && bytes->size() > 1000) {
      response.set_header("Cache-Control", "max-age=86400");
      response.set_header("Accept-Ranges", "bytes");
      // Downloaded bytes: a page among them must not run on this origin.
      response.set_header("Content-Security-Policy", "sandbox");
      const std::string type = sniffContentType(*bytes);
      response.set_content(std::move(*bytes), type.c_str());
      return;
    }
    startPrefetch(id, appid, kind);
  }
  answerNotFound(response);
}

void ArtCache::startPrefetch(const std::string& id, int appid, const std::string& kind) {
  std::lock_guard lock(tasksMu_);
  tasks_.remove_if([](const Task& task) { return task.done->load(); });
  auto done = std::make_shared<std::atomic<bool>>(false);
  tasks_.push_back(Task{done, std::jthread([this, id, appid, kind, done](std::stop_token token) {
                          prefetchArt(id, appid, kind, token);
                          *done = true;
                        })});
}

void ArtCache::prefetchArt(const std::string& id, int appid, const std::string& kind, std::stop_token token) {
  const std::string key = id + "_" + kind;
  const auto keyLock = artLock(key);
  std::unique_lock downloading(*keyLock, std::try_to_lock);
  if (!downloading.owns_lock()) return;

  std::error_code error;
  if (std::filesystem::exists(artCachePath(key), error) || unsavedArt(key)) return;
  {
    std::lock_guard lock(artMu_);
    if (auto it = artFailed_.find(key); it != artFailed_.end() && clock_() - it->second < failurePause) return;
  }
  if (auto bytes = fetchSteamArt(appid, kind, token)) {
    if (!writeFileReplacing(artCachePath(key), *bytes)) keepUnsaved(key, *bytes);
    return;
  }
  if (token.stop_requested()) return;
  std::lock_guard lock(artMu_);
  artFailed_[key] = clock_();
}

std::optional<std::string> ArtCache::fetchSteamArt(int appid, const std::string& kind, std::stop_token token) {
  for (const auto& file : artFiles(kind)) {
    for (const auto& base : endpoints_.steamImageBases) {
      if (token.stop_requested()) return std::nullopt;
      const HttpGet request{withAppId(base, appid) + file, {"User-Agent: Mozilla/5.0 OSPRELL-LinkWeft"}, timeLimit_};
      std::string bytes;
      bool cut = false;
      // Bodies above the limit are cut off there, not refused.
      const HttpReply reply = http_.stream(request, token, [&](std::string_view chunk) {
        const size_t room = maxPictureBytes - bytes.size();
        bytes.append(chunk.substr(0, room));
        cut = chunk.size() >= room;
        return !cut;
      });
      if (!reply.responded || (!reply.error.empty() && !cut)) continue;
      if (isImage(reply.status, reply.contentType, bytes)) return bytes;
    }
  }
  return std::nullopt;
}
