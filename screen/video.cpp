// Video primitives: one to one onto the platform's screen, keeping the
// cursor position the rest of the editor reads.
#include "platform/platform.h"
#include "screen/screen.h"

namespace quen {

int16_t scrcol = 0, scrrow = 0;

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

// Blanks columns 0..78 of the cursor's row; column 79 keeps its content.
void vclrline() { plat().blank(0, scrrow, SCREEN_COLS - 1); }

// Blanks from the cursor to the end of its row.
void vclreol() {
  int n = SCREEN_COLS - scrcol;
  if (n > 0) plat().blank(scrcol, scrrow, n);
}

// Rows from the cursor's row to 24 move up one row; row 24 becomes blank.
void vdelline() { plat().scroll_up(scrrow); }

// Rows from the cursor's row to 24 move down one row; the cursor's row blank.
void vinsline() { plat().scroll_down(scrrow); }

}  // namespace quen
