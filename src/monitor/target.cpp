/*
 * Writes a Target as JSON; toJson() fills a new object through appendJson(), so both give the same
 * keys.
 */
#include "monitor/target.h"

void appendJson(Json& out, const Target& target) {
  out["id"] = target.ID;
  out["name"] = target.Name;
  out["host"] = target.Host;
  out["port"] = target.Port;
  out["group"] = target.Group;
}

Json toJson(const Target& target) {
  Json out = Json::object();
  appendJson(out, target);
  return out;
}
