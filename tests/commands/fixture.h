// The command tests' fixture: a fresh directory, the headless screen, an
// empty buffer and the driver's start-up without its banner. Every wait for
// a key with none queued is recorded with the prompt area's text at that
// moment (the message or question being acknowledged) and answered from
// `answers` (a blank when none is left).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "buffer/buffer.h"
#include "commands/commands.h"
#include "driver/driver.h"
#include "editor/editor.h"
#include "platform/platform.h"
#include "screen/screen.h"
#include "system/system.h"
#include "tests/support/scenario.h"
#include "tests/support/support.h"
#include "tracing/trace.h"

namespace quen::test {

inline std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class CommandTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    install_hooks();  // as start-up does
    set_platform(&h);
    sys_fault_reset();
    system_reset();
    commands_reset();
    screen_reset();
    editor_reset();
    ASSERT_TRUE(start_up({.keep_text = false, .banner = false}));
    vgoto(0, 1);
    answer_waits(h, waits, 200, &answers);
  }
  void TearDown() override {
    // Every entry has had its exit: a missing report would show here.
    EXPECT_EQ(wd_depth, 0);
    sys_fault_reset();
    bufend();
    TempDirTest::TearDown();
  }

  // Types the line and Enter on the command line and runs it.
  int16_t run(const std::string& line) {
    h.push_text(line);
    h.push_key(13);
    const int16_t mode = command();
    edfinish();
    return mode;
  }

  // Runs a command that must end in a disk error, through the recovery
  // point as the main loop would: the trace call stack is cut back.
  void run_failing(const std::string& line) {
    EXPECT_TRUE(disk_error_in([&] { run(line); })) << line;
    sys_fault_reset();
  }

  // The buffer holds these lines, unchanged since "loaded"; the window shows
  // them from line 1.
  void set_text(const std::vector<std::string>& lines) {
    write_file_bytes("setup.txt", crlf(lines));
    bufnew();
    read_file("setup.txt");
    unlink("setup.txt");
    bufsaved();
    bufgo(1);
    edclr();
    edgo(1, 0);
    edfinish();
  }

  // "1" ... "n"
  void numbered(int n) {
    std::vector<std::string> lines;
    for (int i = 1; i <= n; i++) lines.push_back(std::to_string(i));
    set_text(lines);
  }

  // The buffer's lines, read without moving the current line.
  std::vector<std::string> text() {
    const int32_t cur = b_line;
    std::vector<std::string> out;
    static char buf[MAX_STORED + 1];
    for (int32_t i = 1; i <= maxline; i++) {
      bufgo(i);
      const int16_t len = bufgetln(buf, sizeof buf);
      out.emplace_back(buf, static_cast<size_t>(len));
    }
    bufgo(cur);
    return out;
  }

  std::vector<std::string> nums(std::initializer_list<int> ns) {
    std::vector<std::string> out;
    for (int n : ns) out.push_back(std::to_string(n));
    return out;
  }

  std::string row(int r) const { return rtrim(h.row(r)); }

  Headless h;
  std::vector<std::string> waits;
  std::deque<int> answers;
};

}  // namespace quen::test
