// ICMP echo through the ICMP helper of iphlpapi.dll, which needs no
// administrator rights. The library is loaded and its three procedures found
// on first use, not at start.
#include "net/icmp_backend.h"

#include <windows.h>
// Only for the procedures' types and records: nothing is linked against it.
#include <iphlpapi.h>
#include <icmpapi.h>

#include <cstring>
#include <mutex>

namespace {

using CreateFileProc = decltype(&IcmpCreateFile);
using SendEchoProc = decltype(&IcmpSendEcho);
using CloseHandleProc = decltype(&IcmpCloseHandle);

constexpr DWORD replyBufferBytes = 160;

struct Procedures {
  CreateFileProc create = nullptr;
  SendEchoProc send = nullptr;
  CloseHandleProc close = nullptr;
  bool complete() const { return create && send && close; }
};

const Procedures& procedures() {
  static Procedures bound;
  static std::once_flag once;
  std::call_once(once, [] {
    const HMODULE library = LoadLibraryW(L"iphlpapi.dll");
    if (!library) return;
    bound.create = reinterpret_cast<CreateFileProc>(reinterpret_cast<void*>(GetProcAddress(library, "IcmpCreateFile")));
    bound.send = reinterpret_cast<SendEchoProc>(reinterpret_cast<void*>(GetProcAddress(library, "IcmpSendEcho")));
    bound.close = reinterpret_cast<CloseHandleProc>(reinterpret_cast<void*>(GetProcAddress(library, "IcmpCloseHandle")));
  });
  return bound;
}

class HelperHandle : public IcmpHandle {
 public:
  HelperHandle(const Procedures& procedures, HANDLE handle) : procedures_(procedures), handle_(handle) {}
  ~HelperHandle() override { procedures_.close(handle_); }

  IcmpEcho sendEcho(uint32_t destination, std::string_view data, std::optional<uint8_t> ttl,
                    uint32_t timeoutMs) override {
    IP_OPTION_INFORMATION options{};
    if (ttl) options.Ttl = *ttl;
    unsigned char buffer[replyBufferBytes] = {};
    std::string request(data);
    const DWORD count = procedures_.send(handle_, destination, request.data(), static_cast<WORD>(request.size()),
                                         ttl ? &options : nullptr, buffer, sizeof buffer, timeoutMs);
    // The first echo-reply record, at the start of the buffer.
    ICMP_ECHO_REPLY reply;
    std::memcpy(&reply, buffer, sizeof reply);
    IcmpEcho echo;
    echo.replies = static_cast<int>(count);
    echo.reply.address = reply.Address;
    echo.reply.status = reply.Status;
    echo.reply.roundTripMs = reply.RoundTripTime;
    // An echo the system had no resources to send is told apart from one
    // that went unanswered.
    if (count == 0) {
      const DWORD code = GetLastError();
      if (code == IP_NO_RESOURCES || code == ERROR_NOT_ENOUGH_MEMORY || code == ERROR_OUTOFMEMORY) {
        echo.replies = 1;
        echo.reply = {0, icmp_status::noResources, 0};
      }
    }
    return echo;
  }

 private:
  const Procedures& procedures_;
  const HANDLE handle_;
};

class HelperBackend : public IcmpBackend {
 public:
  bool supported() const override { return procedures().complete(); }

  std::unique_ptr<IcmpHandle> open() override {
    const Procedures& bound = procedures();
    if (!bound.complete()) return nullptr;
    const HANDLE handle = bound.create();
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<HelperHandle>(bound, handle);
  }
};

}  // namespace

IcmpBackend& systemIcmpBackend() {
  static HelperBackend helper;
  return helper;
}
