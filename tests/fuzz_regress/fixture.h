// Reproductions of what the fuzz targets found, each as small as the fault
// allows. The fixture is a new run of the buffer in a fresh directory on the
// headless screen, with every message acknowledged and remembered.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "buffer/buffer.h"
#include "driver/driver.h"
#include "platform/platform.h"
#include "system/system.h"
#include "tests/support/support.h"
#include "tracing/trace.h"

namespace quen::test {

// The buffer's full check and its lines (tests/buffer/invariants.h, kept in
// fixture.cpp: the block helpers and the command processor's search state
// share a name, so no test file sees both).
std::string violation();
std::vector<std::string> lines();

class FuzzRegress : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    install_hooks();  // as start-up does
    set_platform(&screen_);
    answer_waits(screen_, messages_, 50);  // a runaway wait ends the test
    sys_fault_reset();
    buf_maxslots = MIN_SLOTS;
    // Each run here ends without quit or exit; the crash recovery that
    // would bring its text back has tests of its own.
    rcv_enabled = 0;
    new_run();
  }
  void TearDown() override {
    close_files();
    buf_maxslots = MAX_SLOTS;
    rcv_enabled = 1;
    wd_reset();
    set_platform(nullptr);
    TempDirTest::TearDown();
  }

  static void close_files() {
    if (data_fd != -1) ::close(data_fd);
    data_fd = -1;
    if (text_fd != -1) ::close(text_fd);
    text_fd = -1;
  }

  // The globals as a new run of the program finds them, then the buffer's
  // start.
  static void new_run() {
    fresh_buffer_run();
    start_buffer();
  }

  // A new run that may end the program: its status, or -1 when it
  // started. A disk error during the start ends the program with 1 too.
  static int new_run_status() { return start_status(new_run); }

  // A suspended text of n lines of the given length: the work file a quit
  // leaves.
  void suspend_text(int n, int len) {
    for (int i = 0; i < n; i++) {
      std::string l = std::to_string(i) + std::string(len, 'x');
      bufgo(static_cast<int16_t>(maxline + 1));
      bufins(l.data(), static_cast<int16_t>(l.size()));
    }
    std::strcpy(filename, "text.txt");
    ASSERT_EQ(bufsusp(), 1);
  }

  // A 16-bit field of record d of the work file.
  static int16_t record_field(int d, int offset);
  static void set_record_field(int d, int offset, int v);

  // Resumes a suspended text whose block `hops` links after block 0 is
  // damaged in each of several ways (resume_test.cpp).
  void resume_damaged(int hops);
  // The same damage on the last block, then every line read and the text
  // saved.
  void use_damaged_tail();

  Headless screen_;
  std::vector<std::string> messages_;
};

}  // namespace quen::test
