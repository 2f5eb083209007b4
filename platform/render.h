// What brings the terminal from the screen it shows to the one the program
// has drawn: the rows that changed, the cursor, and a scroll of a band of
// rows as one scroll of the terminal. The terminal's control strings come in
// as functions, so the bytes can be checked without a terminal.
#pragma once

#include <functional>
#include <string>

#include "platform/platform.h"

namespace quen {

struct TermCaps {
  // Required: the cursor to row, col (both from 0).
  std::function<std::string(int row, int col)> cursor_to;
  // Optional (empty when the terminal lacks them): the scrolling region
  // rows top..bottom, a scroll up at its foot (index) and down at its head
  // (reverse index), clear to the end of the line, clear the screen.
  std::function<std::string(int top, int bottom)> set_region;
  std::string scroll_fwd, scroll_rev, eol_clear, screen_clear;
  // Writing the last column wraps at once (auto margins without the
  // newline glitch): the bottom-right cell of a terminal exactly 80x25
  // would scroll the screen, so it is left alone.
  bool wraps_at_once = false;
};

class Renderer {
 public:
  explicit Renderer(TermCaps caps) : caps_(std::move(caps)) {}

  // The terminal's size; it must be at least 80x25. The next frame repaints.
  void set_size(int rows, int cols);
  // The terminal no longer shows what was sent: the next frame repaints.
  void invalidate() { valid_ = false; }
  // The grid's rows top..24 moved up (n = 1) or down (n = -1) one row: the
  // terminal's rows are moved the same way now, if it can, so the frame
  // sends only the row that came in.
  void scroll(int top, int n);
  // The bytes (after any scroll) that make the terminal show g, with the
  // cursor where g has it.
  std::string frame(const Grid& g);

 private:
  void move_to(std::string& out, int row, int col);
  void put_row(std::string& out, int r, const char* want);

  TermCaps caps_;
  int rows_ = SCREEN_ROWS, cols_ = SCREEN_COLS;
  bool valid_ = false;
  char shown_[SCREEN_ROWS][SCREEN_COLS] = {};
  bool known_[SCREEN_ROWS] = {};     // whether shown_ holds what the row shows
  int cur_row_ = -1, cur_col_ = -1;  // -1: not known
  std::string pending_;              // scrolls already decided
};

}  // namespace quen
