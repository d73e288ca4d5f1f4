#pragma once
// Request bodies: a JSON object whose keys match without regard to letter case.
// A missing, malformed or mistyped body or field reads as the zero value.
#include "base/json.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class RequestBody {
 public:
  explicit RequestBody(std::string_view body);

  std::string text(std::string_view key) const;
  int64_t integer(std::string_view key) const;
  double number(std::string_view key) const;
  bool boolean(std::string_view key) const;
  // The field when it is a boolean, else fallback.
  bool flag(std::string_view key, bool fallback) const;
  // A list of texts; null or an empty list when the field is missing or mistyped.
  std::vector<std::string> texts(std::string_view key) const;
  bool has(std::string_view key) const;

 private:
  const Json* find(std::string_view key) const;
  Json object_;
};
