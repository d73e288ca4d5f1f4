/*
 * Checks which texts portFromText takes as a port number, and that keepPort and keptPort store the
 * last port in a folder and read it back.
 */
#include "shell/kept_port.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace {

TEST(KeptPort, ReadsOnlyAPortNumberWithItsLineEnd) {
  // At most one line end, LF or CRLF, may follow the digits.
  const std::pair<const char*, std::optional<int>> cases[] = {
      {"8080\n", 8080}, {"8080", 8080},        {"1\n", 1},           {"65535\r\n", 65535},   {"65536\n", std::nullopt},
      {"0\n", std::nullopt}, {"", std::nullopt}, {"\n", std::nullopt}, {"-80\n", std::nullopt}, {"+80\n", std::nullopt},
      {" 80\n", std::nullopt}, {"80\n\n", std::nullopt}, {"80x\n", std::nullopt}, {"000080\n", std::nullopt},
      {"99999999999\n", std::nullopt},
  };
  for (const auto& [text, port] : cases) EXPECT_EQ(portFromText(text), port) << text;
}

TEST(KeptPort, KeepsTheLastPortBesideTheExecutable) {
  TempFolder folder;
  EXPECT_EQ(keptPort(folder.path()), 0);
  ASSERT_TRUE(keepPort(folder.path(), 41234));
  EXPECT_EQ(keptPort(folder.path()), 41234);
  ASSERT_TRUE(keepPort(folder.path(), 5000));
  EXPECT_EQ(keptPort(folder.path()), 5000);
  // Replaces the stored text, so this 0 comes from unreadable content, not from a folder where
  // nothing was kept.
  folder.write("port", "not a port\n");
  EXPECT_EQ(keptPort(folder.path()), 0);
}

}  // namespace
