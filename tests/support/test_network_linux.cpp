/*
 * Builds small networks out of named namespaces by running ip commands through the shell. Each
 * create checks that namespaces can be made, takes a fresh prefix, constructs the object that owns
 * the names and only then runs the steps, so a failure half way is cleaned up by that object's
 * destructor. The prefix carries the process id, which lets a later run recognise and delete what
 * a dead process left. runInNamespace then puts a test's work inside one of these namespaces.
 */
#include "support/test_network.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

constexpr const char* namePrefix = "lwprobe-";

// Namespaces left behind by a test process that died before cleaning up.
void removeStale() {
  DIR* folder = opendir("/run/netns");
  if (!folder) return;
  // Names are gathered first and deleted after closedir, because each deletion changes the folder
  // being read.
  std::vector<std::string> stale;
  while (const dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    if (name.rfind(namePrefix, 0) != 0) continue;
    // strtol stops at the dash after the number: "lwprobe-4242-0-h" gives 4242.
    const long pid = std::strtol(name.c_str() + std::string(namePrefix).size(), nullptr, 10);
    // Signal 0 only asks whether the process exists. ESRCH alone counts as gone; a process we may
    // not signal gives EPERM, and its namespaces are left alone.
    if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) stale.push_back(name);
  }
  closedir(folder);
  for (const auto& name : stale) TestNetwork::command("ip netns del " + name);
}

// A fresh prefix for the namespaces of one network, after clearing stale ones.
std::string freshPrefix() {
  removeStale();
  static std::atomic<int> counter{0};
  // In process 4242 the first prefix is "lwprobe-4242-0-" and the next "lwprobe-4242-1-". The
  // process id must stay right behind namePrefix, where removeStale reads it.
  return namePrefix + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-";
}

// Stops at the first step that fails, since later steps build on earlier ones, and names that step
// in why.
bool runSteps(const std::vector<std::string>& steps, std::string& why) {
  for (const auto& step : steps) {
    if (!TestNetwork::command(step)) {
      why = "could not set up the test network: " + step;
      return false;
    }
  }
  return true;
}

bool canMakeNamespaces(std::string& why) {
  if (geteuid() != 0) {
    why = "needs root to create network namespaces";
    return false;
  }
  // Asking for the version changes nothing; it only shows that the command can be run.
  if (!TestNetwork::command("ip -V")) {
    why = "needs the ip command (iproute2)";
    return false;
  }
  return true;
}

}  // namespace

bool TestNetwork::command(const std::string& text) {
  // Output is thrown away, so the caller learns of a failure only through the exit status.
  const std::string quiet = text + " >/dev/null 2>&1";
  return std::system(quiet.c_str()) == 0;
}

TestNetwork::TestNetwork(const std::string& prefix)
    : host_(prefix + "h"), router_(prefix + "r"), destination_(prefix + "d") {}

std::unique_ptr<TestNetwork> TestNetwork::create(std::string& why) {
  if (!canMakeNamespaces(why)) return nullptr;
  // The constructor is private, so make_unique cannot be used here.
  std::unique_ptr<TestNetwork> network(new TestNetwork(freshPrefix()));
  const std::string& h = network->host_;
  const std::string& r = network->router_;
  const std::string& d = network->destination_;
  // The order matters: namespaces exist before the veth pairs that join them, and an interface has
  // its address and is up before a default route goes through it.
  const std::vector<std::string> steps = {
      "ip netns add " + h,
      "ip netns add " + r,
      "ip netns add " + d,
      "ip -n " + h + " link set lo up",
      "ip -n " + r + " link set lo up",
      "ip -n " + d + " link set lo up",
      "ip -n " + h + " link add h0 type veth peer name r0 netns " + r,
      "ip -n " + r + " link add r1 type veth peer name d0 netns " + d,
      "ip -n " + h + " addr add 10.201.1.2/24 dev h0",
      "ip -n " + h + " link set h0 up",
      "ip -n " + h + " route add default via 10.201.1.1",
      "ip -n " + r + " addr add 10.201.1.1/24 dev r0",
      "ip -n " + r + " addr add 10.201.2.1/24 dev r1",
      "ip -n " + r + " link set r0 up",
      "ip -n " + r + " link set r1 up",
      "ip -n " + d + " addr add 10.201.2.2/24 dev d0",
      "ip -n " + d + " link set d0 up",
      "ip -n " + d + " route add default via 10.201.2.1",
      // Forwarding, and no rate limit on the router's "time exceeded" answers:
      // tests ask for many at once. Answers from an "unreachable" route keep
      // their own limit (a burst of 5, then one a second per sender).
      "ip netns exec " + r + " sysctl -qw net.ipv4.ip_forward=1 net.ipv4.icmp_ratemask=0",
      "ip -n " + r + " route add unreachable 10.201.3.0/24",
      "ip -n " + r + " route add blackhole 10.201.4.0/24",
  };
  if (!runSteps(steps, why)) return nullptr;  // the destructor removes what was made
  return network;
}

// Also runs for a half-made network; deleting a namespace that was never added just fails, and the
// result is ignored.
TestNetwork::~TestNetwork() {
  // Deleting a namespace removes the veth ends inside it.
  for (const auto* name : {&host_, &router_, &destination_}) command("ip netns del " + *name);
}

RouteNetwork::RouteNetwork(const std::string& prefix)
    : host_(prefix + "h"), a_(prefix + "a"), b_(prefix + "b"), destination_(prefix + "d") {}

std::unique_ptr<RouteNetwork> RouteNetwork::create(std::string& why) {
  if (!canMakeNamespaces(why)) return nullptr;
  std::unique_ptr<RouteNetwork> network(new RouteNetwork(freshPrefix()));
  const std::string& h = network->host_;
  const std::string& a = network->a_;
  const std::string& b = network->b_;
  const std::string& d = network->destination_;
  std::vector<std::string> steps;
  // Pointers, so that the loop visits the four names without copying them.
  for (const auto* name : {&h, &a, &b, &d}) {
    steps.push_back("ip netns add " + *name);
    steps.push_back("ip -n " + *name + " link set lo up");
  }
  const std::vector<std::string> links = {
      "ip -n " + h + " link add h0 type veth peer name a0 netns " + a,
      "ip -n " + a + " link add a1 type veth peer name b0 netns " + b,
      "ip -n " + b + " link add b1 type veth peer name d0 netns " + d,
      "ip -n " + h + " addr add 10.202.1.2/24 dev h0",
      "ip -n " + a + " addr add 10.202.1.1/24 dev a0",
      "ip -n " + a + " addr add 10.202.2.1/24 dev a1",
      "ip -n " + b + " addr add 10.202.2.2/24 dev b0",
      "ip -n " + b + " addr add 10.202.3.1/24 dev b1",
      "ip -n " + d + " addr add 10.202.3.2/24 dev d0",
      "ip -n " + h + " link set h0 up",
      "ip -n " + a + " link set a0 up",
      "ip -n " + a + " link set a1 up",
      "ip -n " + b + " link set b0 up",
      "ip -n " + b + " link set b1 up",
      "ip -n " + d + " link set d0 up",
      "ip -n " + h + " route add default via 10.202.1.1",
      "ip -n " + a + " route add default via 10.202.2.2",
      "ip -n " + b + " route add 10.202.1.0/24 via 10.202.2.1",
      "ip -n " + d + " route add default via 10.202.3.1",
      // No rate limit on "time exceeded": a trace asks for many at once.
      "ip netns exec " + a + " sysctl -qw net.ipv4.ip_forward=1 net.ipv4.icmp_ratemask=0",
      "ip netns exec " + b + " sysctl -qw net.ipv4.ip_forward=1 net.ipv4.icmp_ratemask=0",
      "ip -n " + b + " route add unreachable 10.202.4.0/24",
      "ip -n " + b + " route add blackhole 10.202.5.0/24",
  };
  // The links go behind the steps that add the namespaces, as they need all four to exist.
  steps.insert(steps.end(), links.begin(), links.end());
  if (!runSteps(steps, why)) return nullptr;  // the destructor removes what was made
  return network;
}

RouteNetwork::~RouteNetwork() {
  for (const auto* name : {&host_, &a_, &b_, &destination_}) TestNetwork::command("ip netns del " + *name);
}

std::unique_ptr<LoopbackNamespace> LoopbackNamespace::create(std::string& why) {
  if (!canMakeNamespaces(why)) return nullptr;
  std::unique_ptr<LoopbackNamespace> space(new LoopbackNamespace(freshPrefix() + "lo"));
  // No veth pair is added, so loopback is the only way to send anything.
  if (!runSteps({"ip netns add " + space->name_, "ip -n " + space->name_ + " link set lo up"}, why)) return nullptr;
  return space;
}

LoopbackNamespace::~LoopbackNamespace() { TestNetwork::command("ip netns del " + name_); }

// The thread is joined before entered is read, so a plain bool is enough, and what work captures
// by reference stays alive throughout. An exception must not leave work: on this thread it would
// end the program.
bool runInNamespace(const std::string& name, const std::function<void()>& work) {
  bool entered = false;
  std::thread([&] {
    // "ip netns add" keeps each namespace as a file under this name, and setns needs a descriptor
    // for it.
    const int fd = open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    // Only this thread moves; the rest of the process stays where it is.
    entered = setns(fd, CLONE_NEWNET) == 0;
    // Once inside, the thread itself keeps the namespace in use, so the descriptor can go before
    // work runs.
    close(fd);
    if (entered) work();
  }).join();
  return entered;
}
