// The screen editor on the headless screen over a real line buffer with the
// minimum of slots, so that the window's reads swap blocks.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "buffer/buffer.h"
#include "driver/driver.h"
#include "editor/editor.h"
#include "platform/platform.h"
#include "screen/screen.h"
#include "system/system.h"
#include "tests/support/support.h"
#include "tracing/trace.h"

namespace quen::test {

class EditorTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    install_hooks();  // as start-up does
    set_platform(&h);
    // error() waits for a key: answer it, noting the message shown.
    answer_waits(h, messages);
    screen_reset();
    buffer_reset();
    editor_reset();
    system_reset();
    wd_reset();
    buf_maxslots = MIN_SLOTS;
    ASSERT_TRUE(start_up({.keep_text = false, .banner = false}));
    holdstat(1);  // keep row 0 out of the way except for messages
  }
  void TearDown() override {
    buffer_reset();
    buf_maxslots = MAX_SLOTS;
    set_platform(nullptr);
    TempDirTest::TearDown();
  }

  // Appends lines to the buffer.
  void add(const std::vector<std::string>& lines) {
    bufgo(static_cast<int16_t>(maxline + 1));
    for (const std::string& s : lines) {
      bufins(s.data(), static_cast<int16_t>(s.size()));
      bufdn();
    }
  }
  // n lines of 40 characters, each naming its number.
  static std::vector<std::string> numbered(int n) {
    std::vector<std::string> v;
    for (int i = 1; i <= n; i++) {
      char b[48];
      std::snprintf(b, sizeof b, "line %04d ", i);
      std::string s = b;
      while (s.size() < 40) s += static_cast<char>('a' + (i + s.size()) % 26);
      v.push_back(s);
    }
    return v;
  }
  // Starts editing at line n as the driver does after a load.
  void start(int16_t n = 1, int16_t index = 0) {
    edclr();
    edgo(n, index);
    edfinish();
  }

  // The buffer's lines, read back.
  std::vector<std::string> lines() {
    const int16_t keep = b_line;
    std::vector<std::string> v;
    char buf[MAX_STORED + 1];
    for (int16_t i = 1; i <= maxline; i++) {
      bufgo(i);
      const int16_t n = bufgetln(buf, sizeof buf);
      v.emplace_back(buf, n);
    }
    bufgo(keep);
    return v;
  }
  std::string line(int16_t n) {
    const int16_t keep = b_line;
    char buf[MAX_STORED + 1];
    bufgo(n);
    const int16_t len = bufgetln(buf, sizeof buf);
    bufgo(keep);
    return std::string(buf, len);
  }
  std::string edit_line() const { return std::string(edbuf, edlen); }

  // A text as a row shows it: tabs to the next multiple of 8, a control
  // character as ^ and a letter, cut where a character would pass column
  // 78, blanks to 80.
  static std::string shown(const std::string& text) {
    std::string r;
    for (char c : text) {
      std::string cell;
      if (c == '\t') {
        cell.assign(8 - r.size() % 8, ' ');
      } else if (static_cast<unsigned char>(c) < 32) {
        cell = {'^', static_cast<char>(c + 64)};
      } else {
        cell = c;
      }
      if (r.size() + cell.size() > 79) break;
      r += cell;
    }
    r.resize(SCREEN_COLS, ' ');
    return r;
  }
  // A row scrolled sideways (plain one-cell characters): "<", the text from
  // column sideshift + 1, and ">" before the last column when more follows.
  static std::string shown_sideways(const std::string& text) {
    std::string r = "<";
    const size_t from = static_cast<size_t>(sideshift) + 1;
    const std::string rest = from < text.size() ? text.substr(from) : "";
    if (rest.size() > SCREEN_COLS - 2) {
      r += rest.substr(0, SCREEN_COLS - 3) + ">";
    } else {
      r += rest;
    }
    r.resize(SCREEN_COLS, ' ');
    return r;
  }
  std::string row(int r) const { return h.row(r); }
  std::vector<std::string> window() const {
    std::vector<std::string> v;
    for (int r = 1; r <= 24; r++) v.push_back(h.row(r));
    return v;
  }
  // What rows 1..24 must show for edtop and the buffer (plain texts only),
  // the cursor's line taken from the edit line.
  std::vector<std::string> expected_window() {
    const std::vector<std::string> text = lines();
    std::vector<std::string> v;
    for (int r = 1; r <= 24; r++) {
      const int n = edtop + r - 1;
      if (n == b_line && siderow == r) {
        v.push_back(shown_sideways(edit_line()));
      } else if (n == b_line) {
        v.push_back(shown(edit_line()));
      } else if ((maxline == 0 && n == 2) || (maxline > 0 && n == maxline + 1)) {
        v.push_back(shown(EOF_MARK));
      } else if (n >= 1 && n <= maxline) {
        v.push_back(shown(text[n - 1]));
      } else {
        v.push_back(shown(""));
      }
    }
    return v;
  }
  // The whole window drawn afresh over the same state.
  std::vector<std::string> redrawn() {
    const int16_t c = scrcol, r = scrrow;
    edfill(edtop, 1, 24);
    edfinish();
    vgoto(c, r);
    return window();
  }

  Headless h;
  std::vector<std::string> messages;
};

}  // namespace quen::test
