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
    screen_.on_starve = [this] {
      if (messages_.size() > 50) return;  // a runaway wait ends the test
      std::string r = screen_.row(0).substr(41);
      while (!r.empty() && r.back() == ' ') r.pop_back();
      messages_.push_back(r);
      screen_.push_key(' ');
    };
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
    wd_depth = 0;
    set_platform(nullptr);
    TempDirTest::TearDown();
  }

  static void close_files() {
    if (data_fd != -1) ::close(data_fd);
    data_fd = -1;
    if (text_fd != -1) ::close(text_fd);
    text_fd = -1;
  }

  // The globals as a new run of the program finds them, then bufinit.
  void new_run() {
    close_files();
    max_written = writing = loading = 0;
    b_slot = nullptr;
    b_line = b_start = maxline = head = tail = free = max_diskp = b_cflag = 0;
    filename[0] = '\0';
    wd_depth = 0;
    bufinit();
  }

  // A new run that may end the program: its status, or -1 when it
  // started. A disk error during the start ends the program with 1 too.
  int new_run_status() {
    try {
      new_run();
    } catch (HeadlessExit& e) {
      return e.status;
    } catch (DiskErrorJump&) {
      wd_depth = 0;
      return 1;
    }
    return -1;
  }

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
