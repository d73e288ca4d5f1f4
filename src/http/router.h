#pragma once
// Path routing: a pattern ending in "/" claims its whole subtree, any other
// pattern only its exact path. Exact matches win, then the longest subtree, so
// "/" answers every path nobody else claims. Methods are not looked at.
#include <httplib.h>

#include <functional>
#include <map>
#include <string>

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

class Router {
 public:
  void add(const std::string& pattern, Handler handler);
  // The handler for path, or nullptr.
  const Handler* match(const std::string& path) const;

 private:
  std::map<std::string, Handler> exact_;
  std::map<std::string, Handler> subtrees_;
};
