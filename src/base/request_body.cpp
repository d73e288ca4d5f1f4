#include "base/request_body.h"

#include <cctype>
#include <limits>

namespace {

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

RequestBody::RequestBody(std::string_view body) {
  Json parsed = Json::parse(body, nullptr, false);
  object_ = parsed.is_object() ? std::move(parsed) : Json::object();
}

const Json* RequestBody::find(std::string_view key) const {
  // An exact match wins; otherwise the last key that matches without case.
  const Json* found = nullptr;
  for (const auto& [name, value] : object_.items()) {
    if (name == key) return &value;
    if (sameIgnoringCase(name, key)) found = &value;
  }
  return found;
}

bool RequestBody::has(std::string_view key) const { return find(key) != nullptr; }

std::string RequestBody::text(std::string_view key) const {
  const Json* value = find(key);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

int64_t RequestBody::integer(std::string_view key) const {
  const Json* value = find(key);
  if (!value) return 0;
  if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<int64_t>();
  if (value->is_number_unsigned()) {
    const uint64_t n = value->get<uint64_t>();
    return n <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? static_cast<int64_t>(n) : 0;
  }
  return 0;
}

double RequestBody::number(std::string_view key) const {
  const Json* value = find(key);
  return value && value->is_number() ? value->get<double>() : 0.0;
}

bool RequestBody::boolean(std::string_view key) const {
  const Json* value = find(key);
  return value && value->is_boolean() && value->get<bool>();
}

bool RequestBody::flag(std::string_view key, bool fallback) const {
  const Json* value = find(key);
  return value && value->is_boolean() ? value->get<bool>() : fallback;
}

std::vector<std::string> RequestBody::texts(std::string_view key) const {
  const Json* value = find(key);
  std::vector<std::string> out;
  if (!value || !value->is_array()) return out;
  for (const auto& item : *value) {
    if (!item.is_string()) return {};
    out.push_back(item.get<std::string>());
  }
  return out;
}
