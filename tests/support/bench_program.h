#pragma once
// The real executable as the benchmarks run it: its port, its CPU time and
// peak memory from /proc, and loopback listeners for its monitor to probe.
#include "support/child_process.h"
#include "support/temp_folder.h"

#include <httplib.h>

#include <string>
#include <thread>
#include <vector>

// A loopback listener that accepts and closes every connection.
class Acceptor {
 public:
  Acceptor();
  ~Acceptor();
  int port() const { return port_; }

 private:
  int fd_;
  int port_;
  std::thread thread_;
};

// User and system CPU time and peak resident memory of a running process.
double cpuSecondsOf(int pid);
long peakKbOf(int pid);

// The executable copied into folder: one instance runs per folder.
std::string copiedProgram(const std::string& exe, const TempFolder& folder);

// One running program with every default monitor target removed (never probed).
struct Instance {
  // env: VAR=value settings for the program.
  explicit Instance(const std::string& exe, const std::vector<std::string>& env = {});
  double cpuSeconds() const;
  long peakKb() const;
  void add(int targetPort, const std::string& name);
  httplib::Result get(const std::string& path);
  void keepAlive() { get("/api/hb"); }

  ChildProcess process;
  int port = 0;
  int pid = 0;
};
