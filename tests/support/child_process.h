#pragma once
// Runs a program as a child process with its output captured, for tests of
// what only the real executable shows.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

class ChildProcess {
 public:
  // Starts argv[0] with the environment minus any graphical session, so no
  // browser opens.
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();

  // The first line of standard output, waiting up to limit.
  std::optional<std::string> readLine(std::chrono::milliseconds limit);
  // Everything written to standard error so far (after the process ended).
  std::string errorOutput();
  // The exit status once the process ends within limit; nullopt if it is still running.
  std::optional<int> waitExit(std::chrono::milliseconds limit);
  bool running();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string buffered_;
  std::optional<int> status_;
};
