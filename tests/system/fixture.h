// The system tests' fixture: a fresh directory, the headless screen, no
// faults armed and no hang-up hook.
#pragma once

#include <string>

#include "driver/driver.h"
#include "platform/platform.h"
#include "screen/screen.h"
#include "system/system.h"
#include "tests/support/support.h"

namespace quen::test {

class SystemTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    install_hooks();  // as start-up does
    set_platform(&screen_);
    sys_fault_reset();
    system_reset();
    sys_hangup_hook = nullptr;
  }
  void TearDown() override {
    sys_fault_reset();
    sys_hangup_hook = nullptr;
    TempDirTest::TearDown();
  }
  Headless screen_;
};

}  // namespace quen::test
