// A fresh screen layer on the headless platform for each test.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "buffer/buffer.h"
#include "driver/driver.h"
#include "platform/platform.h"
#include "screen/screen.h"
#include "tests/support/support.h"

namespace quen::test {

class ScreenTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    install_hooks();  // as start-up does
    set_platform(&h);
    // The driver's start-up, without a text.
    system_reset();
    screen_reset();
    buffer_reset();
    start_up({.buffer = false, .edit_line = false, .banner = false});
    lastline = lastcol = 0;
  }

  // Columns [from, from + n) of row r.
  std::string cells(int r, int from, int n) const { return h.row(r).substr(from, n); }

  // An 80-column row with the given texts placed at their columns.
  static std::string layout(std::initializer_list<std::pair<int, std::string>> parts) {
    std::string row(SCREEN_COLS, ' ');
    for (const auto& [col, text] : parts) row.replace(col, text.size(), text);
    return row.substr(0, SCREEN_COLS);
  }

  // Fills the screen with a letter per row ('a' for row 0...), all but the
  // bottom-right cell, where teletype output would scroll the screen.
  void fill_screen() {
    for (int r = 0; r < SCREEN_ROWS; r++) {
      for (int c = 0; c < SCREEN_COLS - (r == SCREEN_ROWS - 1); c++) {
        h.set_cursor(c, r);
        h.put_char('a' + r);
      }
    }
  }

  void set_name(const char* name) {
    std::strcpy(filename, name);
    namechg();
  }

  Headless h;
};

}  // namespace quen::test
