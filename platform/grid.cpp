// The screen model: what the BIOS video service does to page 0.
#include <algorithm>
#include <cstring>

#include "platform/platform.h"

namespace quen {

namespace {
int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
}  // namespace

void Grid::set_size(int rows, int cols) {
  rows = clamp(rows, MIN_ROWS, MAX_ROWS);
  cols = clamp(cols, MIN_COLS, MAX_COLS);
  std::vector<char> cells(static_cast<size_t>(rows) * cols, ' ');
  for (int r = 0; r < rows && r < rows_; r++)
    std::memcpy(&cells[static_cast<size_t>(r) * cols], row_data(r),
                static_cast<size_t>(cols < cols_ ? cols : cols_));
  cells_.swap(cells);
  rows_ = rows;
  cols_ = cols;
  set_cursor(col_, row_);
}

void Grid::set_cursor(int col, int row) {
  col_ = clamp(col, 0, cols_ - 1);
  row_ = clamp(row, 0, rows_ - 1);
}

int Grid::newline() {
  col_ = 0;
  if (row_ < rows_ - 1) {
    row_++;
    return 0;
  }
  scroll_up(0);
  return 1;
}

int Grid::put_char(int c) {
  *cell(col_, row_) = static_cast<char>(c);
  if (++col_ < cols_) return 0;
  return newline();
}

int Grid::blank(int col, int row, int n) {
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_ || n <= 0) return 0;
  if (n > cols_ - col) n = cols_ - col;
  std::memset(cell(col, row), ' ', static_cast<size_t>(n));
  return n;
}

void Grid::scroll_up(int top) {
  if (top < 0) top = 0;
  if (top >= rows_) return;
  std::memmove(cell(0, top), cell(0, top) + cols_, static_cast<size_t>(rows_ - 1 - top) * cols_);
  std::memset(cell(0, rows_ - 1), ' ', static_cast<size_t>(cols_));
}

void Grid::scroll_down(int top) {
  if (top < 0) top = 0;
  if (top >= rows_) return;
  std::memmove(cell(0, top) + cols_, cell(0, top), static_cast<size_t>(rows_ - 1 - top) * cols_);
  std::memset(cell(0, top), ' ', static_cast<size_t>(cols_));
}

void Grid::clear() {
  std::fill(cells_.begin(), cells_.end(), ' ');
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
