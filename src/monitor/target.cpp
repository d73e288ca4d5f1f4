#include "monitor/target.h"

#include <limits>

Json toJson(const Target& target) {
  Json out = Json::object();
  out["id"] = target.ID;
  out["name"] = target.Name;
  out["host"] = target.Host;
  out["port"] = target.Port;
  out["group"] = target.Group;
  return out;
}

void writeStatJson(JsonOut& out, const Target& target, const StatFigures* stat) {
  out.beginObject();
  out.key("id").value(target.ID);
  out.key("name").value(target.Name);
  out.key("host").value(target.Host);
  out.key("port").value(target.Port);
  out.key("group").value(target.Group);
  if (!stat) {
    out.key("ip").value("");
    for (const char* name : {"dns", "sent", "recv", "timeouts", "errors", "last", "min", "max", "avg", "jitter", "p95", "loss"}) {
      out.key(name).value(0);
    }
    out.key("history").null();
    out.key("score").value(0);
    out.key("status").value("idle");
    return void(out.endObject());
  }
  out.key("ip").value(stat->IP);
  out.key("dns").value(stat->DNSms);
  out.key("sent").value(stat->Sent);
  out.key("recv").value(stat->Recv);
  out.key("timeouts").value(stat->Timeouts);
  out.key("errors").value(stat->Errors);
  out.key("last").value(stat->Last);
  // No success yet: the scan's starting value is shown as 0.
  out.key("min").value(stat->Min == std::numeric_limits<double>::max() ? 0.0 : stat->Min);
  out.key("max").value(stat->Max);
  out.key("avg").value(stat->Avg);
  out.key("jitter").value(stat->Jitter);
  out.key("p95").value(stat->P95);
  out.key("loss").value(stat->Loss);
  out.key("history").beginArray();
  for (double value : stat->History) out.value(value);
  out.endArray();
  out.key("score").value(stat->Score);
  out.key("status").value(stat->Status);
  out.endObject();
}
