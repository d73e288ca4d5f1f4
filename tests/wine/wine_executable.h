#pragma once
// Windows programs under Wine, each test in a network namespace of its own with
// only loopback in it, and a Wine server started inside it, so everything the
// programs send stays there. Native programs can run in the namespace too.
#include "support/child_process.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

inline const std::string windowsBuild = LINKWEFT_WINDOWS_BUILD;
inline const std::string exe = windowsBuild + "/linkweft.exe";
// A Wine prefix of the tests' own: its server must start inside each test's
// namespace, so it is never shared with Wine runs outside.
inline const std::string prefix = windowsBuild + "/wine-netns";

class WineExecutable : public testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  // Starts linkweft.exe (or a copy of it) in the namespace; extra settings go
  // before it as "NAME=value" words of env.
  ChildProcess& start(const std::vector<std::string>& settings = {}, const std::string& program = exe);
  // Runs any command in the namespace, with the settings as above.
  ChildProcess& run(const std::vector<std::string>& settings, const std::vector<std::string>& command);

  // linkweft.exe copied into a folder of this test's own, so that what it keeps
  // beside itself (the port of its last start) is this test's alone; instances
  // that run at once each need a folder (one runs per folder), told by name.
  std::string ownCopy(const std::string& name = "own");

  // The port from the banner, which must end in a line feed alone.
  int bannerPort(ChildProcess& process);

  // Work that talks to the executable runs inside its namespace.
  void inside(const std::function<void()>& work);

  static httplib::Result get(int port, const std::string& path, const std::string& body = "");

  std::string namespace_;
  std::vector<std::string> ownFolders_;
  std::vector<std::unique_ptr<ChildProcess>> processes_;
};
