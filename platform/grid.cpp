// The screen model: what the BIOS video service does to page 0.
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace quen {

namespace {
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

void Grid::unpair(int col, int row) {
  if (uc_[row][col] == WIDE_RIGHT && col > 0) {
    cells_[row][col - 1] = ' ';
    uc_[row][col - 1] = mk_[row][col - 1] = 0;
  } else if (uc_[row][col] > 0 && col + 1 < SCREEN_COLS && uc_[row][col + 1] == WIDE_RIGHT) {
    cells_[row][col + 1] = ' ';
    uc_[row][col + 1] = 0;
  }
  uc_[row][col] = mk_[row][col] = 0;
}

int Grid::put_char(int c) {
  if (uc_[row_][col_] != 0) unpair(col_, row_);
  mk_[row_][col_] = 0;
  cells_[row_][col_] = static_cast<char>(c);
  if (++col_ < SCREEN_COLS) return 0;
  return newline();
}

int Grid::put_cell(int cp, int width) {
  if (width <= 0) {
    int c = col_ - 1;
    if (c >= 0 && uc_[row_][c] == WIDE_RIGHT) c--;
    if (c >= 0 && mk_[row_][c] == 0) mk_[row_][c] = cp;
    return 0;
  }
  int scrolls = 0;
  // A wide character does not start in the last column: it goes on the next row.
  if (width > 1 && col_ == SCREEN_COLS - 1) scrolls += put_char(' ');
  unpair(col_, row_);
  cells_[row_][col_] = CELL_WIDE;
  uc_[row_][col_] = cp;
  if (width > 1) {
    unpair(col_ + 1, row_);
    cells_[row_][col_ + 1] = CELL_WIDE;
    uc_[row_][col_ + 1] = WIDE_RIGHT;
    col_++;
  }
  if (++col_ < SCREEN_COLS) return scrolls;
  return scrolls + newline();
}

int Grid::blank(int col, int row, int n) {
  if (row < 0 || row >= SCREEN_ROWS || col < 0 || col >= SCREEN_COLS || n <= 0) return 0;
  if (n > SCREEN_COLS - col) n = SCREEN_COLS - col;
  unpair(col, row);
  unpair(col + n - 1, row);
  std::memset(&cells_[row][col], ' ', static_cast<size_t>(n));
  std::memset(&uc_[row][col], 0, sizeof(int) * static_cast<size_t>(n));
  std::memset(&mk_[row][col], 0, sizeof(int) * static_cast<size_t>(n));
  return n;
}

std::string Grid::row_text(int r) const {
  std::string out;
  auto put = [&out](int cp) {
    if (cp < 0x800) {
      out += static_cast<char>(0xC0 | cp >> 6);
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | cp >> 12);
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | cp >> 18);
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (cp & 0x3F));
  };
  for (int c = 0; c < SCREEN_COLS; c++) {
    const int u = uc_[r][c];
    if (u == WIDE_RIGHT) continue;
    if (u == 0) {
      out += cells_[r][c];
    } else if (u < 0x80) {
      out += static_cast<char>(u);
    } else {
      put(u);
    }
    if (mk_[r][c] >= 0x80) put(mk_[r][c]);
  }
  return out;
}

void Grid::scroll_up(int top) {
  if (top < 0) top = 0;
  if (top >= SCREEN_ROWS) return;
  const auto rows = static_cast<size_t>(SCREEN_ROWS - 1 - top);
  std::memmove(cells_[top], cells_[top + 1], rows * SCREEN_COLS);
  std::memmove(uc_[top], uc_[top + 1], rows * sizeof uc_[0]);
  std::memmove(mk_[top], mk_[top + 1], rows * sizeof mk_[0]);
  std::memset(cells_[SCREEN_ROWS - 1], ' ', SCREEN_COLS);
  std::memset(uc_[SCREEN_ROWS - 1], 0, sizeof uc_[0]);
  std::memset(mk_[SCREEN_ROWS - 1], 0, sizeof mk_[0]);
}

void Grid::scroll_down(int top) {
  if (top < 0) top = 0;
  if (top >= SCREEN_ROWS) return;
  const auto rows = static_cast<size_t>(SCREEN_ROWS - 1 - top);
  std::memmove(cells_[top + 1], cells_[top], rows * SCREEN_COLS);
  std::memmove(uc_[top + 1], uc_[top], rows * sizeof uc_[0]);
  std::memmove(mk_[top + 1], mk_[top], rows * sizeof mk_[0]);
  std::memset(cells_[top], ' ', SCREEN_COLS);
  std::memset(uc_[top], 0, sizeof uc_[0]);
  std::memset(mk_[top], 0, sizeof mk_[0]);
}

void Grid::clear() {
  std::memset(cells_, ' ', sizeof cells_);
  std::memset(uc_, 0, sizeof uc_);
  std::memset(mk_, 0, sizeof mk_);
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
