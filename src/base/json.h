#pragma once
// The program's JSON values. Objects keep insertion order: records insert their
// fields in declaration order, dictionaries (see jsonDict) in ascending key order.
#include <nlohmann/json.hpp>

#include <map>
#include <string>

using Json = nlohmann::ordered_json;

template <typename Value, typename ToJson>
Json jsonDict(const std::map<std::string, Value>& dict, ToJson toJson) {
  Json out = Json::object();
  for (const auto& [key, value] : dict) out[key] = toJson(value);
  return out;
}
