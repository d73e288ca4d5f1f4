#pragma once
// Network namespaces made for one test: host -> router (forwarding) ->
// destination over veth pairs. Probes run on threads that entered the host
// namespace, so nothing they send leaves the namespaces made here.
#include <functional>
#include <memory>
#include <string>

class TestNetwork {
 public:
  static constexpr const char* hostAddress = "10.201.1.2";
  static constexpr const char* routerAddress = "10.201.1.1";  // the router's side facing the host
  static constexpr const char* destinationAddress = "10.201.2.2";
  static constexpr const char* unreachableAddress = "10.201.3.1";  // an "unreachable" route in the router
  static constexpr const char* blackholeAddress = "10.201.4.1";    // a "blackhole" route in the router

  // Null when the namespaces cannot be made here; why says why.
  static std::unique_ptr<TestNetwork> create(std::string& why);
  ~TestNetwork();
  TestNetwork(const TestNetwork&) = delete;
  TestNetwork& operator=(const TestNetwork&) = delete;

  const std::string& host() const { return host_; }
  const std::string& router() const { return router_; }
  const std::string& destination() const { return destination_; }

  // Runs one shell command made by the test itself; true on exit status 0.
  static bool command(const std::string& text);

 private:
  explicit TestNetwork(const std::string& prefix);
  std::string host_;
  std::string router_;
  std::string destination_;
};

// A longer path for route traces: host -> router A -> router B -> destination,
// both routers forwarding. Router B holds the "unreachable" and "blackhole"
// routes, so traces towards them pass two hops first.
class RouteNetwork {
 public:
  static constexpr const char* hostAddress = "10.202.1.2";
  static constexpr const char* routerA = "10.202.1.1";  // each router's side facing the host
  static constexpr const char* routerB = "10.202.2.2";
  static constexpr const char* destinationAddress = "10.202.3.2";
  static constexpr const char* unreachableAddress = "10.202.4.7";
  static constexpr const char* blackholeAddress = "10.202.5.7";

  // Null when the namespaces cannot be made here; why says why.
  static std::unique_ptr<RouteNetwork> create(std::string& why);
  ~RouteNetwork();
  RouteNetwork(const RouteNetwork&) = delete;
  RouteNetwork& operator=(const RouteNetwork&) = delete;

  const std::string& host() const { return host_; }
  const std::string& routerANamespace() const { return a_; }
  const std::string& routerBNamespace() const { return b_; }
  const std::string& destination() const { return destination_; }

 private:
  explicit RouteNetwork(const std::string& prefix);
  std::string host_;
  std::string a_;
  std::string b_;
  std::string destination_;
};

// A namespace with nothing but its loopback interface up: whatever runs in it
// can reach no other machine.
class LoopbackNamespace {
 public:
  // Null when the namespace cannot be made here; why says why.
  static std::unique_ptr<LoopbackNamespace> create(std::string& why);
  ~LoopbackNamespace();
  LoopbackNamespace(const LoopbackNamespace&) = delete;
  LoopbackNamespace& operator=(const LoopbackNamespace&) = delete;

  const std::string& name() const { return name_; }

 private:
  explicit LoopbackNamespace(std::string name) : name_(std::move(name)) {}
  std::string name_;
};

// Runs work on a new thread that has entered the named namespace, and waits
// for it; false (work not run) when the namespace cannot be entered. Threads
// that work starts stay in the namespace too.
bool runInNamespace(const std::string& name, const std::function<void()>& work);
