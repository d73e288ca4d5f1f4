// The options of an unattended start and the targets file it reads.
#include "app/command_line.h"
#include "monitor/targets_file.h"

#include <gtest/gtest.h>

namespace {

// The parser returns either a CommandLine or an error text. This gives the text, or an empty
// string when the arguments were accepted.
std::string errorOf(const std::vector<std::string>& args, bool env = false) {
  const auto parsed = parseCommandLine(args, env);
  const auto* error = std::get_if<std::string>(&parsed);
  return error ? *error : "";
}

// Here and below, std::get throws if the parser returned an error instead, which fails the test.
TEST(CommandLine, NoOptionsStartsThePlayersTool) {
  const auto line = std::get<CommandLine>(parseCommandLine({}, false));
  EXPECT_FALSE(line.headless);
  EXPECT_TRUE(line.targetsFile.empty());
  EXPECT_TRUE(line.metricsHost.empty());
}

// The address is split into host and port, and the comma-separated games become a list in the
// order given.
TEST(CommandLine, ReadsEveryOption) {
  const auto line = std::get<CommandLine>(parseCommandLine(
      {"--headless", "--targets", "t.txt", "--metrics", "0.0.0.0:9477", "--metrics-token-file", "token",
       "--games", "cs2,dota2", "--every", "15"},
      false));
  EXPECT_TRUE(line.headless);
  EXPECT_EQ(line.targetsFile, "t.txt");
  EXPECT_EQ(line.metricsHost, "0.0.0.0");
  EXPECT_EQ(line.metricsPort, 9477);
  EXPECT_EQ(line.metricsTokenFile, "token");
  EXPECT_EQ(line.games, (std::vector<std::string>{"cs2", "dota2"}));
  EXPECT_EQ(line.everyMinutes, 15);
}

// --metrics is refused without --headless, so acceptance here shows that the second argument
// stands in for the option.
TEST(CommandLine, TheEnvironmentMakesItHeadless) {
  const auto line = std::get<CommandLine>(parseCommandLine({"--metrics", "127.0.0.1:9477"}, true));
  EXPECT_TRUE(line.headless);
}

// Most cases carry --headless so that the fault under test is the one reported, not the missing
// option. The values sit next to a limit or a format rule: ports 0 and 70000 fall outside 1 to
// 65535, 4 minutes is one short of the least, "5m" is not a plain number, and "," holds no id.
TEST(CommandLine, RefusesWhatItCannotRun) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const std::vector<Case> cases{
      {{"--bogus"}, "unknown option --bogus (see --help)"},
      {{"--headless", "--targets"}, "--targets needs a value"},
      {{"--headless", "--metrics", "9477"}, "--metrics needs ADDR:PORT, not 9477"},
      {{"--headless", "--metrics", "127.0.0.1:0"}, "--metrics needs ADDR:PORT, not 127.0.0.1:0"},
      {{"--headless", "--metrics", "127.0.0.1:70000"}, "--metrics needs ADDR:PORT, not 127.0.0.1:70000"},
      {{"--headless", "--games", "cs2", "--every", "4"}, "--every needs whole minutes, at least 5"},
      {{"--headless", "--games", "cs2", "--every", "5m"}, "--every needs whole minutes, at least 5"},
      {{"--headless", "--games", "cs2"}, "--games and --every go together"},
      {{"--headless", "--every", "10"}, "--games and --every go together"},
      {{"--headless", "--games", ",", "--every", "10"}, "--games needs one or more game ids"},
      {{"--targets", "t.txt"}, "--targets, --metrics and --games need --headless"},
      {{"--headless", "--metrics-token-file", "token"}, "--metrics-token-file needs --metrics"},
  };
  // The label is the last argument, so a case needs at least one.
  for (const Case& each : cases) EXPECT_EQ(errorOf(each.args), each.error) << each.args.back();
}

// The same for a targets file: the error text, or empty when the file parses.
std::string fileError(const std::string& text) {
  const auto parsed = parseTargetsFile(text);
  const auto* error = std::get_if<std::string>(&parsed);
  return error ? *error : "";
}

// The first word is the address, the last is the group, and what lies between is the name, spaces
// included. Ids number the targets and not the lines: t1 stands on the third line. Brackets around
// an IPv6 address are dropped from Host, and both line endings are accepted.
TEST(TargetsFile, ReadsHostPortNameAndGroupSkippingCommentsAndBlankLines) {
  const auto targets = std::get<std::vector<Target>>(parseTargetsFile(
      "# the café's targets\r\n\n192.0.2.1:443 Front door intl\r\n  [2001:db8::1]:53 v6 resolver custom\n"
      "game.example:27015 Match game\n"));
  // Stops the test here on a wrong count, before the entries are indexed.
  ASSERT_EQ(targets.size(), 3u);
  EXPECT_EQ(targets[0].ID, "t1");
  EXPECT_EQ(targets[0].Host, "192.0.2.1");
  EXPECT_EQ(targets[0].Port, 443);
  EXPECT_EQ(targets[0].Name, "Front door");
  EXPECT_EQ(targets[0].Group, "intl");
  EXPECT_EQ(targets[1].Host, "2001:db8::1");
  EXPECT_EQ(targets[1].Port, 53);
  EXPECT_EQ(targets[1].Name, "v6 resolver");
  EXPECT_EQ(targets[2].ID, "t3");
  EXPECT_EQ(targets[2].Group, "game");
}

TEST(TargetsFile, NamesTheFirstBadLine) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases{
      {"192.0.2.1:443 a ir\n192.0.2.1 b ir\n", "line 2: \"192.0.2.1\" needs a port from 1 to 65535"},
      {"192.0.2.1:0 a ir\n", "line 1: \"192.0.2.1:0\" needs a port from 1 to 65535"},
      {"192.0.2.1:65536 a ir\n", "line 1: \"192.0.2.1:65536\" needs a port from 1 to 65535"},
      {"# x\n192.0.2.1:443 ir\n", "line 2: needs host:port, a name and a group"},
      {"bad/host:443 a ir\n", "line 1: \"bad/host:443\" is no host:port"},
      {"[192.0.2.1]:443 a ir\n", "line 1: \"[192.0.2.1]:443\" is no host:port"},
      {"192.0.2.1:443 a lan\n", "line 1: unknown group \"lan\" (ir, intl, game or custom)"},
      {"# only a comment\n\n", "no targets in the file"},
  };
  for (const Case& each : cases) EXPECT_EQ(fileError(each.text), each.error) << each.text;
}

TEST(TargetsFile, RefusesMoreTargetsThanTheMonitorHolds) {
  std::string text;
  // Ports 1 to 1001 keep each line valid and distinct, so the count alone is wrong, and the error
  // names the first line past the limit.
  for (int i = 0; i < 1001; ++i) text += "192.0.2.1:" + std::to_string(i + 1) + " n custom\n";
  EXPECT_EQ(fileError(text), "line 1001: more than 1000 targets");
}

}  // namespace
