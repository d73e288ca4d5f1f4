#include "net/probe_error.h"

#include <algorithm>
#include <cctype>

const ProbeError errTimeout = ProbeError::text("timeout");
const ProbeError errRefused = ProbeError::text("refused");
const ProbeError errNoHandle = ProbeError::text("icmp handle");
const ProbeError errNoResources = ProbeError::text("icmp no resources");

ProbeError ProbeError::text(std::string text) {
  return ProbeError(std::make_shared<const Detail>(Detail{std::move(text), std::nullopt, std::nullopt, nullptr}));
}

ProbeError ProbeError::os(int code, std::string text) {
  return ProbeError(std::make_shared<const Detail>(Detail{std::move(text), code, std::nullopt, nullptr}));
}

ProbeError ProbeError::probe(ProbeErr record) {
  std::string text = record.Kind;
  return ProbeError(std::make_shared<const Detail>(Detail{std::move(text), std::nullopt, std::move(record), nullptr}));
}

ProbeError ProbeError::wrap(std::string text, const ProbeError& cause) {
  return ProbeError(std::make_shared<const Detail>(Detail{std::move(text), std::nullopt, std::nullopt, cause.detail_}));
}

const std::string& ProbeError::message() const {
  static const std::string none;
  return detail_ ? detail_->text : none;
}

const std::optional<int>& ProbeError::osCode() const {
  static const std::optional<int> none;
  return detail_ ? detail_->osCode : none;
}

const ProbeErr* ProbeError::probeErr() const {
  return detail_ && detail_->probe ? &*detail_->probe : nullptr;
}

ProbeError ProbeError::cause() const {
  return detail_ ? ProbeError(detail_->cause) : ProbeError();
}

namespace {

std::string kindOfCode(int code) {
  switch (code) {
    case 101:    // ENETUNREACH
    case 113:    // EHOSTUNREACH
    case 10051:  // WSAENETUNREACH
    case 10065:  // WSAEHOSTUNREACH
      return "unreach";
    case 104:    // ECONNRESET
    case 111:    // ECONNREFUSED
    case 10054:  // WSAECONNRESET
    case 10061:  // WSAECONNREFUSED
      return "refused";
    case 110:    // ETIMEDOUT
    case 10060:  // WSAETIMEDOUT
      return "timeout";
    default:
      return "";
  }
}

std::string kindOfText(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  if (text.find("timeout") != std::string::npos) return "timeout";
  for (const char* word : {"refused", "reset", "forcibly closed"}) {
    if (text.find(word) != std::string::npos) return "refused";
  }
  if (text.find("unreachable") != std::string::npos) return "unreach";
  return "other";
}

bool ownCode(int code) {
  switch (code) {
    case 12:     // ENOMEM
    case 23:     // ENFILE
    case 24:     // EMFILE
    case 105:    // ENOBUFS
    case 10024:  // WSAEMFILE
    case 10055:  // WSAENOBUFS
      return true;
    default:
      return false;
  }
}

}  // namespace

bool ownFailure(const ProbeError& error) {
  if (error == errNoHandle || error == errNoResources) return true;
  for (ProbeError layer = error; layer; layer = layer.cause()) {
    if (layer.osCode() && ownCode(*layer.osCode())) return true;
  }
  return false;
}

std::string classify(const ProbeError& error) {
  if (!error) return "";
  for (ProbeError layer = error; layer; layer = layer.cause()) {
    if (const ProbeErr* record = layer.probeErr()) return record->Kind;
  }
  if (error == errTimeout) return "timeout";
  if (error == errRefused) return "refused";
  for (ProbeError layer = error; layer; layer = layer.cause()) {
    if (!layer.osCode()) continue;
    std::string kind = kindOfCode(*layer.osCode());
    if (!kind.empty()) return kind;
  }
  return kindOfText(error.message());
}
