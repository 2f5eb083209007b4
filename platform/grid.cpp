// The screen model: what the BIOS video service does to page 0.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace quen {

namespace {
int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
constexpr auto MARKS = static_cast<size_t>(Grid::MARKS);
// A cell's marks gone: all of them 0, so that equal cells compare equal.
void unmark(int* m) { std::fill_n(m, MARKS, 0); }
}  // namespace

// Builds new arrays of blanks and zeros, copies the top-left part that both sizes share, then
// swaps them in. Rows and columns outside that part are lost, and a request outside the MIN and
// MAX limits is clamped, not refused.
void Grid::set_size(int rows, int cols) {
  rows = clamp(rows, MIN_ROWS, MAX_ROWS);
  cols = clamp(cols, MIN_COLS, MAX_COLS);
  const size_t n = static_cast<size_t>(rows) * cols;
  std::vector<char> cells(n, ' ');
  std::vector<int> uc(n, 0), mk(n * MARKS, 0);
  const int keep = cols < cols_ ? cols : cols_;
  for (int r = 0; r < rows && r < rows_; r++) {
    const size_t to = static_cast<size_t>(r) * cols, from = static_cast<size_t>(r) * cols_;
    std::memcpy(&cells[to], &cells_[from], static_cast<size_t>(keep));
    std::memcpy(&uc[to], &uc_[from], sizeof(int) * static_cast<size_t>(keep));
    std::memcpy(&mk[to * MARKS], &mk_[from * MARKS],
                sizeof(int) * MARKS * static_cast<size_t>(keep));
    // A wide character cut by the new edge is gone whole.
    if (beyond_ && keep > 0 && keep < cols_ && uc_[from + keep] == WIDE_RIGHT) {
      // Shrinking from 80 to 40 columns gives keep = 40. If old column 40 is a WIDE_RIGHT half,
      // its left half in column 39 is blanked, since a left half without its partner would break
      // the pairing unpair() relies on.
      cells[to + keep - 1] = ' ';
      uc[to + keep - 1] = 0;
      unmark(&mk[(to + keep - 1) * MARKS]);
    }
  }
  cells_.swap(cells);
  uc_.swap(uc);
  mk_.swap(mk);
  rows_ = rows;
  cols_ = cols;
  // Must follow the assignments to rows_ and cols_: set_cursor() clamps against them, which pulls
  // the cursor inside a smaller grid.
  set_cursor(col_, row_);
}

void Grid::set_cursor(int col, int row) {
  col_ = clamp(col, 0, cols_ - 1);
  row_ = clamp(row, 0, rows_ - 1);
}

// Returns how many rows scrolled, 0 or 1, which the writing methods add up for their callers. On
// the last row the cursor stays there and the text moves instead.
int Grid::newline() {
  col_ = 0;
  if (row_ < rows_ - 1) {
    row_++;
    return 0;
  }
  scroll_up(0);
  return 1;
}

// Clears what one cell holds beyond its byte and, if it is half of a wide character, blanks the
// other half too. The cell's own byte is left for the caller to overwrite. Marks sit on the left
// half, so the right half has none to clear.
void Grid::unpair(int col, int row) {
  if (uc(col, row) == WIDE_RIGHT && col > 0) {
    *cell(col - 1, row) = ' ';
    uc(col - 1, row) = 0;
    unmark(mk(col - 1, row));
  } else if (uc(col, row) > 0 && col + 1 < cols_ && uc(col + 1, row) == WIDE_RIGHT) {
    *cell(col + 1, row) = ' ';
    uc(col + 1, row) = 0;
  }
  uc(col, row) = 0;
  unmark(mk(col, row));
}

int Grid::put_char(int c) {
  // While beyond_ is false uc_ and mk_ hold only zeros, so plain text skips them. Marks can sit on
  // a cell whose uc is 0, hence the separate test; they fill from slot 0, so that slot alone
  // tells.
  if (beyond_) {
    if (uc(col_, row_) != 0) unpair(col_, row_);
    if (mk(col_, row_)[0] != 0) unmark(mk(col_, row_));
  }
  *cell(col_, row_) = static_cast<char>(c);
  if (++col_ < cols_) return 0;
  return newline();
}

int Grid::put_cell(int cp, int width) {
  beyond_ = true;
  // A zero-width code point joins the character before the cursor. After a wide one in columns 4
  // and 5 the cursor is at 6, column 5 is WIDE_RIGHT, and the mark goes to column 4. At column 0,
  // or with all the slots taken, it is dropped.
  if (width <= 0) {
    int c = col_ - 1;
    if (c >= 0 && uc(c, row_) == WIDE_RIGHT) c--;
    if (c < 0) return 0;
    int* m = mk(c, row_);
    size_t k = 0;
    while (k < MARKS && m[k] != 0) k++;
    if (k < MARKS) m[k] = cp;
    return 0;
  }
  int scrolls = 0;
  // A wide character does not start in the last column: it goes on the next row.
  if (width > 1 && col_ == cols_ - 1) scrolls += put_char(' ');
  unpair(col_, row_);
  *cell(col_, row_) = CELL_WIDE;
  uc(col_, row_) = cp;
  if (width > 1) {
    // The next column may be the left half of another wide character, whose right half must go as
    // well.
    unpair(col_ + 1, row_);
    *cell(col_ + 1, row_) = CELL_WIDE;
    uc(col_ + 1, row_) = WIDE_RIGHT;
    col_++;
  }
  if (++col_ < cols_) return scrolls;
  return scrolls + newline();
}

// Returns the number of cells blanked after clipping to the row, 0 if the start is outside the
// grid. The cursor does not move.
int Grid::blank(int col, int row, int n) {
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_ || n <= 0) return 0;
  if (n > cols_ - col) n = cols_ - col;
  std::memset(cell(col, row), ' ', static_cast<size_t>(n));
  if (beyond_) {
    // The ends are unpaired before uc is zeroed, while the halves can still be recognised.
    // Blanking from column 5 with a wide character in 4 and 5 also blanks column 4, which the
    // returned count leaves out.
    unpair(col, row);
    unpair(col + n - 1, row);
    std::memset(&uc(col, row), 0, sizeof(int) * static_cast<size_t>(n));
    std::memset(mk(col, row), 0, sizeof(int) * MARKS * static_cast<size_t>(n));
  }
  return n;
}

std::string Grid::row_text(int r) const {
  std::string out;
  // Encodes a value of 0x80 or more as UTF-8; the last byte is common to all lengths. For 0xE9:
  // 0xC0 | 3 gives 0xC3, then 0x80 | 0x29 gives 0xA9.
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
  const char* cells = row_data(r);
  const int* ucs = uc_data(r);
  const int* mks = mark_data(r);
  for (int c = 0; c < cols_; c++) {
    const int u = ucs[c];
    // The left half has already given the character, so an offset in the result is not a screen
    // column.
    if (u == WIDE_RIGHT) continue;
    if (u == 0) {
      out += cells[c];
    } else if (u < 0x80) {
      out += static_cast<char>(u);
    } else {
      put(u);
    }
    const int* m = &mks[static_cast<size_t>(c) * MARKS];
    for (size_t k = 0; k < MARKS && m[k] != 0; k++)
      if (m[k] >= 0x80) put(m[k]);
  }
  return out;
}

void Grid::scroll_up(int top) {
  if (top < 0) top = 0;
  if (top >= rows_) return;
  // Cells in the rows that move: with 25 rows of 80 and top 20, 4 * 80 = 320. For the last row it
  // is 0 and the row is just blanked. Source and destination overlap, hence memmove.
  const size_t n = static_cast<size_t>(rows_ - 1 - top) * cols_;
  std::memmove(cell(0, top), cell(0, top) + cols_, n);
  std::memset(cell(0, rows_ - 1), ' ', static_cast<size_t>(cols_));
  if (!beyond_) return;
  std::memmove(&uc(0, top), &uc(0, top) + cols_, n * sizeof(int));
  std::memmove(mk(0, top), mk(0, top) + (static_cast<size_t>(cols_) * MARKS),
               n * MARKS * sizeof(int));
  std::memset(&uc(0, rows_ - 1), 0, sizeof(int) * static_cast<size_t>(cols_));
  std::memset(mk(0, rows_ - 1), 0, sizeof(int) * MARKS * static_cast<size_t>(cols_));
}

void Grid::scroll_down(int top) {
  if (top < 0) top = 0;
  if (top >= rows_) return;
  const size_t n = static_cast<size_t>(rows_ - 1 - top) * cols_;
  std::memmove(cell(0, top) + cols_, cell(0, top), n);
  std::memset(cell(0, top), ' ', static_cast<size_t>(cols_));
  if (!beyond_) return;
  std::memmove(&uc(0, top) + cols_, &uc(0, top), n * sizeof(int));
  std::memmove(mk(0, top) + (static_cast<size_t>(cols_) * MARKS), mk(0, top),
               n * MARKS * sizeof(int));
  std::memset(&uc(0, top), 0, sizeof(int) * static_cast<size_t>(cols_));
  std::memset(mk(0, top), 0, sizeof(int) * MARKS * static_cast<size_t>(cols_));
}

void Grid::clear() {
  std::fill(cells_.begin(), cells_.end(), ' ');
  if (beyond_) {
    std::fill(uc_.begin(), uc_.end(), 0);
    std::fill(mk_.begin(), mk_.end(), 0);
    // Cleared only once both arrays are zero, because the other methods then stop maintaining
    // them.
    beyond_ = false;
  }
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
        // Writes at least one space: from column 3 it goes to 8, from 8 to 16. A wrap at the row's
        // end leaves column 0, which also ends the loop.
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
