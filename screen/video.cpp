// Video primitives: one to one onto the platform's screen, keeping the
// cursor position the rest of the editor reads.
#include "platform/platform.h"
#include "screen/screen.h"

namespace quen {

ScreenState scr_state;

void screen_reset() { scr_state = ScreenState{}; }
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

namespace {

// On the row scrolled sideways the text's column col shows at col - sideshift;
// the text's cells are those from side_lo() to before side_hi(), the others
// the marks and the last column.
bool on_side_row() { return siderow != 0 && scrrow == siderow; }
int side_lo() { return sideshift > 0 ? 1 : 0; }
int side_hi() { return sidecut != 0 ? geo.last_col() - 1 : geo.last_col(); }
int side_cell(int col) {
  const int p = col - sideshift;
  return p < 0 ? 0 : (p >= geo.cols ? geo.cols - 1 : p);
}

}  // namespace

void side_marks() {
  if (siderow == 0) return;
  if (sideshift > 0) {
    plat().set_cursor(0, siderow);
    plat().put_char('<');
  }
  if (sidecut != 0) {
    plat().set_cursor(geo.last_col() - 1, siderow);
    plat().put_char('>');
  }
  if (scrrow == siderow) plat().set_cursor(side_cell(scrcol), scrrow);
}

// Moves the cursor and records where it is.
void vgoto(int col, int row) {
  scrcol = static_cast<int16_t>(col);
  scrrow = static_cast<int16_t>(row);
  plat().set_cursor(on_side_row() ? side_cell(col) : col, row);
}

// Writes one character at the cursor (teletype) and advances.
void vputc(int c) {
  if (on_side_row()) {
    // Only what falls between the marks is shown.
    const int p = scrcol - sideshift;
    if (p >= side_lo() && p < side_hi()) {
      plat().set_cursor(p, scrrow);
      plat().put_char(c);
    }
  } else {
    plat().put_char(c);
  }
  scrcol = static_cast<int16_t>(scrcol + 1);
}

// Writes a character beyond ASCII that takes width cells (0: a combining
// mark, shown with the cell before) and advances that many.
void vputch(int cp, int width) {
  if (on_side_row()) {
    // A character the edge cuts shows as blanks, never half of it.
    const int p = scrcol - sideshift;
    if (width == 0 ? p - 1 >= side_lo() && p - 1 < side_hi()
                   : p >= side_lo() && p + width <= side_hi()) {
      plat().set_cursor(p, scrrow);
      plat().put_cell(cp, width);
    } else {
      for (int q = p; q < p + width; q++)
        if (q >= side_lo() && q < side_hi()) {
          plat().set_cursor(q, scrrow);
          plat().put_char(' ');
        }
    }
  } else {
    plat().put_cell(cp, width);
  }
  scrcol = static_cast<int16_t>(scrcol + width);
}

// Text mode 3: blanks the screen. The recorded cursor stays as it was; callers
// place it again before drawing.
void vclear() {
  plat().clear();
  side_drop();
}

// Blanks the cursor's row but its last column, which keeps its content.
void vclrline() {
  if (on_side_row()) side_drop();
  plat().blank(0, scrrow, geo.last_col());
}

// Blanks from the cursor to the end of its row (on the row scrolled
// sideways, what is shown of it; the marks stay).
void vclreol() {
  if (on_side_row()) {
    int p = scrcol - sideshift;
    if (p < side_lo()) p = side_lo();
    if (p < geo.cols) plat().blank(p, scrrow, geo.cols - p);
    side_marks();
    return;
  }
  int n = geo.cols - scrcol;
  if (n > 0) plat().blank(scrcol, scrrow, n);
}

// Rows from the cursor's row to the last move up one row; the last becomes blank.
// The row scrolled sideways goes with them.
void vdelline() {
  plat().scroll_up(scrrow);
  if (siderow == scrrow) {
    side_drop();
  } else if (siderow > scrrow) {
    siderow--;
  }
}

// Rows from the cursor's row to the last move down one row; the cursor's row blank.
void vinsline() {
  plat().scroll_down(scrrow);
  if (siderow != 0 && siderow >= scrrow) {
    siderow++;
    if (siderow > geo.last_row()) side_drop();
  }
}

void side_drop() {
  siderow = 0;
  sideshift = 0;
  sidecut = 0;
}

void vbell() { plat().ring_bell(); }

}  // namespace quen
