// The fixture of the buffer's file tests: a fresh directory, the headless
// screen with every message acknowledged (and remembered), the minimum of
// slots, and a start of the buffer as a new run of the program would make it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "buffer/block.h"
#include "buffer/buffer.h"
#include "driver/driver.h"
#include "platform/platform.h"
#include "system/system.h"
#include "tests/buffer/invariants.h"
#include "tests/support/support.h"
#include "tracing/trace.h"

namespace quen::test {

class BufferIoTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    install_hooks();  // as start-up does
    set_platform(&screen_);
    // error() waits for a key: answer each one, noting what it showed.
    answer_waits(screen_, messages_);
    sys_fault_reset();
    buf_maxslots = MIN_SLOTS;
    // Each run here ends without quit or exit; the crash recovery that
    // would bring its text back has tests of its own.
    rcv_enabled = 0;
    new_run();
  }
  void TearDown() override {
    sys_fault_reset();
    buffer_reset();
    buf_maxslots = MAX_SLOTS;
    rcv_enabled = 1;
    wd_reset();
    set_platform(nullptr);
    TempDirTest::TearDown();
  }

  // What a new run of the program starts from: its globals as at load time,
  // stale slot contents (a new run cannot rely on them), then bufinit.
  static void new_run() {
    fresh_buffer_run();
    for (int i = 0; i < MAX_SLOTS; i++)
      if (slots[i] != nullptr) std::memset(static_cast<void*>(slots[i]), 0xA5, sizeof(slot));
    start_buffer();
  }
  // A new run that may end the program: its status, or -1 when it started.
  static int new_run_status() { return start_status(new_run); }

  // After a disk error the main loop cuts the call stack back.
  void recovered() { wd_depth = 0; }

  // Whether some message shown contains the text.
  bool shown(const std::string& text) const {
    for (const std::string& m : messages_)
      if (m.find(text) != std::string::npos) return true;
    return false;
  }
  int count_shown(const std::string& text) const {
    int n = 0;
    for (const std::string& m : messages_)
      if (m.find(text) != std::string::npos) n++;
    return n;
  }

  // Appends the lines at the end of the text.
  static void append(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) {
      bufgo(maxline + 1);
      bufins(l.data(), static_cast<int16_t>(l.size()));
    }
  }

  // Loads bytes as a text file; returns false when a disk error left it.
  bool load(const std::string& bytes, const char* name = "in.txt") {
    write_file_bytes(name, bytes);
    return !disk_error_in([&] { read_file(name); });
  }

  Headless screen_;
  std::vector<std::string> messages_;
};

}  // namespace quen::test
