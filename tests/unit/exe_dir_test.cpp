#include "platform/exe_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST(ExeDir, TheFolderOfTheRunningProgram) {
  const std::filesystem::path folder = exeDir();
  EXPECT_TRUE(folder.is_absolute());
  EXPECT_TRUE(std::filesystem::exists(folder / "unit_tests") || std::filesystem::exists(folder / "unit_tests.exe"));
}
