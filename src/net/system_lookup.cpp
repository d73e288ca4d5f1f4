#include "net/system_lookup.h"

Resolution systemLookup(const std::string& host) {
  Resolution result;
  const int code = resolveAddresses(host, result.addresses);
  if (code != 0) {
    result.addresses.clear();
    result.error = "lookup " + host + ": " + resolverErrorText(code);
  } else if (result.addresses.empty()) {
    result.error = "lookup " + host + ": no such host";
  }
  return result;
}

Resolution systemReverse(const std::string& address) {
  Resolution result;
  std::string name;
  const std::optional<int> code = resolveName(address, name);
  if (!code) {
    result.error = "reverse " + address + ": not an address";
  } else if (*code != 0) {
    result.error = "reverse " + address + ": " + resolverErrorText(*code);
  } else {
    result.addresses.push_back(name);
  }
  return result;
}
