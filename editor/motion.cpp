// Cursor motion: within the edit line, from line to line keeping the screen
// column, and to any line of the text with the window placed around it.
#include "buffer/buffer.h"
#include "editor/editor.h"
#include "editor/internal.h"
#include "screen/screen.h"
#include "tracing/trace.h"

namespace quen {

namespace {
void place() {
  vgoto(edcols[edpos], scrrow);
  edview();
}

// The column kept from line to line: past the end of a line wider than the
// window only while the line reaches it, else at most the window's last.
int16_t keep_column(int16_t c) {
  if (c > geo.last_col() && edcols[edpos] < c)
    return edcols[edpos] > geo.last_col() ? edcols[edpos] : geo.last_col();
  return c;
}
}  // namespace

void edbegin() {
  TICKB("edbegin");
  edpos = 0;
  vgoto(0, scrrow);
  edview();
  wd_exits("edbegin");
}

void edend() {
  TICKB("edend");
  edpos = edlen;
  edadj();
  place();
  wd_exits("edend");
}

void edleft() {
  TICKB("edleft");
  if (edcols[edpos] < scrcol) {
    // Beyond the end of the text: column by column.
    vgoto(scrcol - 1, scrrow);
  } else if (edpos > 0) {
    edpos = static_cast<int16_t>(chback(edbuf, edpos));
    place();
  }
  wd_exits("edleft");
}

void edright() {
  TICKB("edright");
  if (edcols[edpos] < scrcol) {
    if (scrcol < geo.last_col()) vgoto(scrcol + 1, scrrow);
  } else if (edcols[edpos] > scrcol) {
    // Inside a tab or control character: onto the next character.
    place();
  } else if (edpos < edlen) {
    edpos = static_cast<int16_t>(chnext(edbuf, edpos, edlen));
    edadj();
    place();
  } else {
    if (scrcol < geo.last_col()) vgoto(scrcol + 1, scrrow);
  }
  wd_exits("edright");
}

void edbword() {
  TICKB("edbword");
  const WdExits exits("edbword");
  if (edpos == 0) {
    if (b_line != 1) {
      edup();
      edend();
    }
    return;
  }
  while (edpos > 0 && (edpos >= edlen || !edblank(edbuf[edpos]))) edpos--;
  while (edpos > 0) {
    edpos = static_cast<int16_t>(chback(edbuf, edpos));
    if (!edblank(edbuf[edpos])) break;
  }
  place();
}

void edfword() {
  TICKB("edfword");
  const WdExits exits("edfword");
  if (edpos >= edlen) {
    eddn();
    edbegin();
    return;
  }
  while (edpos < edlen && !edblank(edbuf[edpos])) edpos++;
  while (edpos < edlen && edblank(edbuf[edpos])) edpos++;
  edadj();
  place();
}

void edup() {
  TICKB("edup");
  const WdExits exits("edup");
  const int16_t c = scrcol;
  edrepl();
  // A line that could not be written back is not left behind.
  if (b_line == 1 || eddirty != 0) return;
  bufup();
  edgetln();
  edpos = edscan(c);
  const int16_t col = keep_column(c);
  if (scrrow == 1) {
    ed_sdn(b_line);
    vgoto(col, 1);
  } else {
    vgoto(col, scrrow - 1);
  }
  edview();
}

void eddn() {
  TICKB("eddn");
  const int16_t c = scrcol;
  edrepl();
  if (b_line < maxline) {
    bufdn();
    edgetln();
    edpos = edscan(c);
    const int16_t col = keep_column(c);
    if (scrrow == geo.last_row()) {
      ed_sup(b_line - (geo.window_rows() - 1));
      vgoto(col, geo.last_row());
    } else {
      vgoto(col, scrrow + 1);
    }
    edview();
  } else if (scrrow == geo.last_row()) {
    // The last line moves up a row to bring the end-of-file marker into
    // view; ed_sup draws the marker row. The cursor keeps its column, so
    // it stays on the character at edpos.
    ed_sup(b_line - (geo.window_rows() - 2));
    vgoto(c, geo.last_row() - 1);
    edview();
  }
  wd_exits("eddn");
}

void edgo(int32_t n, int16_t index) {
  if (TRACEPB("edgo")) {
    wd_args(n, index);
  }
  const int bottom = edtop + geo.window_rows() - 1;
  edrepl();
  bufgo(n);
  if (b_line > maxline) bufup();
  const int32_t line = b_line;
  int16_t row;
  if (edtop > 0 && edtop <= line && line <= bottom) {
    row = static_cast<int16_t>(line - edtop + 1);
  } else {
    if (line + geo.half() > maxline) {
      // Near the end: the last line on the row above the bottom, the marker
      // on the bottom row.
      edtop = maxline - (geo.window_rows() - 2);
    } else {
      edtop = line - geo.half();
    }
    if (edtop < 1) edtop = 1;
    row = static_cast<int16_t>(line - edtop + 1);
    edfill(edtop, 1, geo.window_rows());
  }
  edgetln();
  // An index outside the line, or one whose column is off the screen, would
  // put the cursor where the edit line is not.
  if (index < 0) index = 0;
  if (index > edlen) index = edlen;
  edpos = index;
  vgoto(0, row);
  edadj();
  place();
  wd_exits("edgo");
}

}  // namespace quen
