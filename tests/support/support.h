// Helpers shared by the test programs.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "system/system.h"

namespace quen::test {

// Runs each test in a fresh temporary directory (the program writes "trace"
// and its work files into the current directory) and removes it afterwards.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string dir_;
  std::string old_;
};

// Reads a whole file; "" when it does not exist.
std::string read_file_bytes(const std::string& path);
void write_file_bytes(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);

// The name of a kind of system call the fault seam can fail ("read", ...).
const char* sysop_name(SysOp op);

}  // namespace quen::test
