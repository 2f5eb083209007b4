// The window: screen rows 1..geo.last_row() over consecutive buffer lines, scrolled one
// row at a time, and the lazy fill that draws a whole window one row per
// keyboard poll.
#include <cstring>

#include "buffer/buffer.h"
#include "editor/editor.h"
#include "editor/internal.h"
#include "screen/screen.h"
#include "tracing/trace.h"

namespace quen {

namespace {

constexpr int FIRST_ROW = 1;
constexpr int SHOWN_BYTES = 200;  // what a row reads of its line where that is enough
int last_row() { return geo.last_row(); }

// The rows not drawn yet, by row: the line each must show, 0 for none. The
// globals pendline/pendrow/pendcount describe it to the key wait: the first
// row still to draw, its line, and how many rows are left in all. A one-row
// fill (a scroll, a row opened or closed) keeps the rows of an earlier,
// larger fill and moves them with the screen, so none of them stays stale.
int32_t pendmap[MAX_WINDOW_ROW + 1];

// pendcount 0 means nothing is pending, whoever set it (start-up clears it).
void pend_sync() {
  if (pendcount <= 0) std::memset(pendmap, 0, sizeof pendmap);
}

void pend_publish() {
  pendline = 0;
  pendrow = 0;
  int16_t n = 0;
  for (int r = FIRST_ROW; r <= last_row(); r++) {
    if (pendmap[r] == 0) continue;
    if (n == 0) {
      pendrow = static_cast<int16_t>(r);
      pendline = pendmap[r];
    }
    n++;
  }
  pendcount = n;
}

// One row from one line. The edit line's own line, while it has changes not
// yet written back, comes from the edit line: the buffer's copy is out of date.
void drawrow(int32_t line, int16_t row) {
  // The row scrolled sideways keeps its view while it shows the edit line.
  const bool side = row == siderow && line == edline;
  if (row == siderow && !side) side_drop();
  vgoto(0, row);
  if ((eddirty != 0 || side) && line == edline) {
    outcols(edbuf, 0, edlen);
  } else {
    edshowln(line);
  }
  if (row >= FIRST_ROW && row <= last_row()) pendmap[row] = 0;
}

}  // namespace

void pend_up(int from, int dline) {
  pend_sync();
  if (from < FIRST_ROW) from = FIRST_ROW;
  const int last = last_row();
  for (int r = from; r < last; r++) {
    pendmap[r] = pendmap[r + 1] == 0 ? 0 : pendmap[r + 1] + dline;
  }
  if (from <= last) pendmap[last] = 0;
  pend_publish();
}

void pend_down(int from, int dline) {
  pend_sync();
  if (from < FIRST_ROW) from = FIRST_ROW;
  if (from > last_row()) return;
  for (int r = last_row(); r > from; r--) {
    pendmap[r] = pendmap[r - 1] == 0 ? 0 : pendmap[r - 1] + dline;
  }
  pendmap[from] = 0;
  pend_publish();
}

void pend_renum(int from, int dline) {
  pend_sync();
  if (from < FIRST_ROW) from = FIRST_ROW;
  for (int r = from; r <= last_row(); r++) {
    if (pendmap[r] == 0) continue;
    pendmap[r] = pendmap[r] + dline;
    if (pendmap[r] < 1) pendmap[r] = 0;
  }
  pend_publish();
}

void ed_sup(int32_t top) {
  if (TRACEPB("ed_sup")) {
    wd_args(top);
  }
  edtop = top;
  vgoto(0, 1);
  vdelline();
  pend_up(1, 0);
  edfill(top + geo.window_rows() - 1, geo.last_row(), 1);
  wd_exits("ed_sup");
}

void ed_sdn(int32_t top) {
  if (TRACEPB("ed_sdn")) {
    wd_args(top);
  }
  edtop = top;
  vgoto(0, 1);
  vinsline();
  pend_down(1, 0);
  edfill(top, 1, 1);
  wd_exits("ed_sdn");
}

void ed_ind() {
  TICKB("ed_ind");
  const int16_t r = scrrow;
  if (r >= geo.last_row()) {
    ed_sup(b_line - (geo.window_rows() - 1));
    vgoto(edcols[edpos], geo.last_row());
  } else {
    vgoto(0, r + 1);
    vinsline();
    // The rows below show the lines after the one inserted.
    pend_down(r + 1, 1);
    vgoto(edcols[edpos], r + 1);
  }
  wd_exits("ed_ind");
}

void ed_inu() {
  TICKB("ed_inu");
  const int16_t r = scrrow;
  vinsline();
  pend_down(r, 1);
  vgoto(edcols[edpos], r);
  wd_exits("ed_inu");
}

void ed_del() {
  TICKB("ed_del");
  const int16_t r = scrrow;
  vdelline();
  pend_up(r, -1);
  edfill(b_line + geo.window_rows() - r, geo.last_row(), 1);
  vgoto(0, r);
  wd_exits("ed_del");
}

void edfill(int32_t line, int16_t row, int16_t count) {
  if (count <= 0) return;
  const int16_t col0 = scrcol, row0 = scrrow;
  const int32_t line0 = b_line;
  pend_sync();
  if (pendcount > 0 && line == pendline && row == pendrow && count == pendcount) {
    // The next step of the pending fill (the pending rows need not be one
    // run: a scroll may have split them).
    do {
      drawrow(pendline, pendrow);
      pend_publish();
    } while (lazyfill == 0 && pendcount > 0);
  } else {
    // A fill of several rows replaces what was pending; a single row is
    // drawn without discarding it.
    if (count > 1 && lazyfill != 0) std::memset(pendmap, 0, sizeof pendmap);
    while (count > 0) {
      drawrow(line, row);
      line++;
      row++;
      count--;
      if (lazyfill != 0) {
        for (int16_t i = 0; i < count; i++) {
          const int r = row + i;
          if (r >= FIRST_ROW && r <= last_row()) pendmap[r] = line + i;
        }
        break;
      }
    }
    pend_publish();
  }
  vgoto(col0, row0);
  bufgo(line0);
}

void edshowln(int32_t n) {
  bufgo(n);
  if ((maxline == 0 && n == 2) || (maxline > 0 && n == maxline + 1)) {
    outstr(EOF_MARK, 0);
    vclreol();
  } else if (n > maxline) {
    vclreol();
  } else {
    // 200 bytes, as ever, while they reach the row's last column; a wider
    // row takes a byte a column, and in a UTF-8 locale a cell may take
    // several (marks, a wide character), so there it takes the whole line.
    char line[MAX_STORED + 1];
    const int clip = outclip() + 1;
    const int want = chutf8() ? MAX_STORED + 1 : clip > SHOWN_BYTES ? clip : SHOWN_BYTES;
    (void)bufgetln(line, static_cast<int16_t>(want < MAX_STORED + 1 ? want : MAX_STORED + 1));
    outstr(line, 0);
    vclreol();
  }
}

void setpend(int32_t line, int16_t row, int16_t count) {
  std::memset(pendmap, 0, sizeof pendmap);
  for (int16_t i = 0; i < count; i++) {
    const int r = row + i;
    if (r >= FIRST_ROW && r <= last_row()) pendmap[r] = line + i;
  }
  pend_publish();
}

void edfinish() {
  while (lazyfill != 0 && pendcount > 0) edfill(pendline, pendrow, pendcount);
}

}  // namespace quen
