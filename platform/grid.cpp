// The screen model: what the BIOS video service does to page 0.
#include <cstring>

#include "platform/platform.h"

namespace quen {

namespace {
// Keeps an array of characters and a cursor that set_cursor clamps onto it, so writes at the
// cursor index the cells with no check of their own. A character goes through put_char, which
// calls newline when the row is full, and newline scrolls at the foot. console_write uses the same
// two and adds up the scrolls they report.
int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
}  // namespace

void Grid::set_cursor(int col, int row) {
  col_ = clamp(col, 0, SCREEN_COLS - 1);
  row_ = clamp(row, 0, SCREEN_ROWS - 1);
}

int Grid::newline() {
  col_ = 0;
  if (row_ < SCREEN_ROWS - 1) {
    row_++;
    return 0;
  }
  scroll_up(0);
  return 1;
}

int Grid::put_char(int c) {
  cells_[row_][col_] = static_cast<char>(c);
  // The wrap comes right after column 79 is written, not before the next character, so writing the
  // bottom-right corner scrolls at once.
  if (++col_ < SCREEN_COLS) return 0;
  return newline();
}

int Grid::blank(int col, int row, int n) {
  if (row < 0 || row >= SCREEN_ROWS || col < 0 || col >= SCREEN_COLS || n <= 0) return 0;
  if (n > SCREEN_COLS - col) n = SCREEN_COLS - col;
  std::memset(&cells_[row][col], ' ', static_cast<size_t>(n));
  return n;
}

void Grid::scroll_up(int top) {
  if (top < 0) top = 0;
  if (top >= SCREEN_ROWS) return;
  std::memmove(cells_[top], cells_[top + 1],
               static_cast<size_t>(SCREEN_ROWS - 1 - top) * SCREEN_COLS);
  std::memset(cells_[SCREEN_ROWS - 1], ' ', SCREEN_COLS);
}

void Grid::scroll_down(int top) {
  if (top < 0) top = 0;
  if (top >= SCREEN_ROWS) return;
  std::memmove(cells_[top + 1], cells_[top],
               static_cast<size_t>(SCREEN_ROWS - 1 - top) * SCREEN_COLS);
  std::memset(cells_[top], ' ', SCREEN_COLS);
}

void Grid::clear() {
  std::memset(cells_, ' ', sizeof cells_);
  col_ = row_ = 0;
}

int Grid::console_write(const char* s, size_t n) {
  int scrolls = 0;
  for (size_t i = 0; i < n; i++) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '\n':
        scrolls += newline();
        break;
      case '\r':
        col_ = 0;
        break;
      case '\t':
        // At least one space is written even on a tab stop: from column 5 three, from column 8
        // eight. From column 72 the eighth wraps to column 0, which also ends the loop.
        do scrolls += put_char(' ');
        while (col_ % 8 != 0);
        break;
      case '\b':
        if (col_ > 0) col_--;
        break;
      case '\a':
        break;
      default:
        scrolls += put_char(c);
    }
  }
  return scrolls;
}

}  // namespace quen
