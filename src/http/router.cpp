#include "http/router.h"

void Router::add(const std::string& pattern, Handler handler) {
  auto& table = !pattern.empty() && pattern.back() == '/' ? subtrees_ : exact_;
  table[pattern] = std::move(handler);
}

const Handler* Router::match(const std::string& path) const {
  if (auto it = exact_.find(path); it != exact_.end()) return &it->second;
  const Handler* best = nullptr;
  size_t bestLength = 0;
  for (const auto& [prefix, handler] : subtrees_) {
    if (path.compare(0, prefix.size(), prefix) == 0 && prefix.size() >= bestLength) {
      best = &handler;
      bestLength = prefix.size();
    }
  }
  return best;
}
