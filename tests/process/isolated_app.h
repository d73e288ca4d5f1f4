#pragma once
// The real executable in demo mode inside a network namespace of its own, with
// every monitor target removed, and what /proc says about it. Whatever the
// tests make it do, nothing can leave the namespace.
#include "support/child_process.h"
#include "support/test_network.h"

#include <httplib.h>

#include <functional>
#include <memory>
#include <string>

class IsolatedApp {
 public:
  // Null when the namespace cannot be made or the program does not start; why says why.
  // exe: another copy of the program, one whose folder (and history) is the test's own.
  static std::unique_ptr<IsolatedApp> start(std::string& why, const std::string& exe = LINKWEFT_EXE);

  int port() const { return port_; }
  // Runs work on a thread inside the namespace; threads it starts stay there.
  void inside(const std::function<void()>& work) const;
  // A client for use inside the namespace.
  httplib::Client client() const;

  bool running() { return process_->running(); }
  int threads() const;
  int descriptors() const;
  long residentKiB() const;

 private:
  IsolatedApp(std::unique_ptr<LoopbackNamespace> space, std::unique_ptr<ChildProcess> process, int port)
      : space_(std::move(space)), process_(std::move(process)), port_(port) {}

  std::unique_ptr<LoopbackNamespace> space_;
  std::unique_ptr<ChildProcess> process_;
  int port_;
};

// Letters and digits as they are, every other byte as %XX.
std::string percentEncoded(const std::string& text);
