#include "catalog/relay_config.h"

#include <algorithm>

namespace {

// Decodes one member; a missing member or null keeps the field as it is, any
// other type is an error.
std::optional<std::string> typeError(const std::string& where, const char* expected) {
  return "relay configuration: " + where + " is not " + expected;
}

std::optional<std::string> readPop(const Json& value, const std::string& where, RelayPop& pop) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_object()) return typeError(where, "an object");
  if (auto it = value.find("desc"); it != value.end() && !it->is_null()) {
    if (!it->is_string()) return typeError(where + ".desc", "a string");
    pop.desc = it->get<std::string>();
  }
  if (auto it = value.find("geo"); it != value.end() && !it->is_null()) {
    if (!it->is_array()) return typeError(where + ".geo", "an array");
    pop.geo.clear();
    for (const auto& number : *it) {
      if (!number.is_number()) return typeError(where + ".geo", "an array of numbers");
      pop.geo.push_back(number.get<double>());
    }
  }
  if (auto it = value.find("relays"); it != value.end() && !it->is_null()) {
    if (!it->is_array()) return typeError(where + ".relays", "an array");
    pop.relays.clear();
    for (const auto& relay : *it) {
      std::string ipv4;
      if (!relay.is_null()) {
        if (!relay.is_object()) return typeError(where + ".relays", "an array of objects");
        if (auto ip = relay.find("ipv4"); ip != relay.end() && !ip->is_null()) {
          if (!ip->is_string()) return typeError(where + ".relays.ipv4", "a string");
          ipv4 = ip->get<std::string>();
        }
      }
      pop.relays.push_back(std::move(ipv4));
    }
  }
  return std::nullopt;
}

std::optional<std::string> readConfig(const Json& value, RelayConfig& config) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_object()) return typeError("the document", "an object");
  if (auto it = value.find("pops"); it != value.end() && !it->is_null()) {
    if (!it->is_object()) return typeError("pops", "an object");
    for (const auto& [code, entry] : it->items()) {
      if (auto error = readPop(entry, "pops." + code, config.pops[code])) return error;
    }
  }
  return std::nullopt;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string trimmed(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::string countryOf(std::string code) {
  while (!code.empty() && code.back() >= '0' && code.back() <= '9') code.pop_back();
  const auto it = popCountry().find(code);
  return it == popCountry().end() ? "" : it->second;
}

}  // namespace

std::optional<std::string> decodeRelayConfig(std::string_view bytes, RelayConfig& config) {
  Json document;
  try {
    document = Json::parse(bytes);
  } catch (const Json::exception& error) {
    // Syntax errors and numbers out of range. Keep the parser's own words,
    // without its exception-id prefix.
    std::string_view text = error.what();
    if (const size_t end = text.find("] "); end != std::string_view::npos) text.remove_prefix(end + 2);
    return "relay configuration: " + std::string(text);
  }
  RelayConfig decoded;
  if (auto error = readConfig(document, decoded)) return error;
  if (decoded.pops.empty() && document.is_object()) {
    if (auto it = document.find("response"); it != document.end()) {
      // A wrapper that does not decode is ignored: the list is then simply empty.
      RelayConfig inner;
      if (!readConfig(*it, inner)) decoded = std::move(inner);
    }
  }
  config = std::move(decoded);
  return std::nullopt;
}

std::vector<Region> relayRegions(const RelayConfig& config) {
  std::vector<Region> regions;
  for (const auto& [code, pop] : config.pops) {
    if (pop.relays.empty() || pop.relays.front().empty()) continue;
    Region region;
    region.Code = code;
    region.Name = pop.desc;
    const size_t paren = pop.desc.find('(');
    region.City = paren != std::string::npos && paren > 0 ? trimmed(std::string_view(pop.desc).substr(0, paren))
                                                          : pop.desc;
    region.CC = countryOf(code);
    if (pop.geo.size() == 2) {
      region.Lat = pop.geo[1];
      region.Lon = pop.geo[0];
    }
    region.Host = pop.relays.front();
    region.Port = 0;
    region.Method = "icmp";
    region.Kind = "direct";
    regions.push_back(std::move(region));
  }
  std::sort(regions.begin(), regions.end(), [](const Region& a, const Region& b) { return a.Name < b.Name; });
  return regions;
}
