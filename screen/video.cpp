// Video primitives: one to one onto the platform's screen, keeping the
// cursor position the rest of the editor reads.
#include "platform/platform.h"
#include "screen/screen.h"

namespace quen {

int16_t scrcol = 0, scrrow = 0;
Geometry geo;
int16_t scrgen = 0;
static_assert(MAX_WINDOW_ROW == MAX_ROWS - 1);

bool scrsize() {
  const Geometry was = geo;
  geo.rows = static_cast<int16_t>(plat().rows());
  geo.cols = static_cast<int16_t>(plat().cols());
  if (outmax == was.last_col()) outmax = geo.last_col();
  if (geo.rows == was.rows && geo.cols == was.cols) return false;
  scrgen++;
  return true;
}

// Moves the cursor and records where it is.
void vgoto(int col, int row) {
  plat().set_cursor(col, row);
  scrcol = static_cast<int16_t>(col);
  scrrow = static_cast<int16_t>(row);
}

// Writes one character at the cursor (teletype) and advances.
void vputc(int c) {
  plat().put_char(c);
  scrcol = static_cast<int16_t>(scrcol + 1);
}

// Writes a character beyond ASCII that takes width cells (0: a combining
// mark, shown with the cell before) and advances that many.
void vputch(int cp, int width) {
  plat().put_cell(cp, width);
  scrcol = static_cast<int16_t>(scrcol + width);
}

// Text mode 3: blanks the screen. The recorded cursor stays as it was; callers
// place it again before drawing.
void vclear() { plat().clear(); }

// Blanks the cursor's row but its last column, which keeps its content.
void vclrline() { plat().blank(0, scrrow, geo.last_col()); }

// Blanks from the cursor to the end of its row.
void vclreol() {
  int n = geo.cols - scrcol;
  if (n > 0) plat().blank(scrcol, scrrow, n);
}

// Rows from the cursor's row to the last move up one row; the last becomes blank.
void vdelline() { plat().scroll_up(scrrow); }

// Rows from the cursor's row to the last move down one row; the cursor's row blank.
void vinsline() { plat().scroll_down(scrrow); }

void vbell() { plat().ring_bell(); }

}  // namespace quen
