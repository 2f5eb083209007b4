// The edit line: the copy of the current line that typing changes, loaded
// from the buffer and written back before the cursor leaves the line.
#include <cstring>

#include "buffer/buffer.h"
#include "editor/editor.h"
#include "editor/internal.h"
#include "screen/screen.h"
#include "system/system.h"
#include "tracing/trace.h"

namespace quen {

EditorState ed_state;

void editor_reset() { ed_state = EditorState{}; }

namespace {
// Room for the longest stored line and the newline bufgetln adds.
char longbuf[MAX_STORED + 1];
}  // namespace

const char* ed_withtail(const char* head, int16_t n, int16_t* len, int* cut) {
  int16_t full = bufgetln(longbuf, sizeof longbuf);
  if (full > MAX_STORED) full = MAX_STORED;
  int16_t at = edtailat < 0 ? full : edtailat;
  if (at > full) at = full;
  int tail = full - at;
  *cut = 0;
  if (n + tail > MAX_STORED) {
    tail = MAX_STORED - n;
    *cut = 1;
  }
  std::memmove(longbuf + n, longbuf + at, tail);
  std::memcpy(longbuf, head, n);
  *len = static_cast<int16_t>(n + tail);
  return longbuf;
}

void edgetln() {
  TICKB("edgetln");
  edpos = 0;
  eddirty = 0;
  const int16_t n = bufgetln(edbuf, EDMAX + 1);
  edline = b_line;
  // A longer line keeps its rest in the buffer; edrepl puts it back.
  edlen = n > EDMAX ? EDMAX : n;
  edtailat = n > EDMAX ? EDMAX : -1;
  colmap(edbuf, 0, edlen);
  if (n > EDMAX) error("line truncated");
  wd_exits("edgetln");
}

void edrepl() {
  TICKB("edrepl");
  const WdExits exits("edrepl");
  if (eddirty == 0) return;
  // An interrupted operation may have left the position elsewhere: the text
  // belongs to its own line, never to whichever line is current.
  if (b_line != edline) bufgo(edline);
  // The edit line stays changed until the buffer has the text: a write that
  // fails loses nothing, and a repeated one stores the same line again.
  if (b_line > maxline) {
    // A new last line: refused at the line limit, the text stays here.
    if (bufroom(1) == 0) return;
    bufins(edbuf, edlen);
    eddirty = 0;
  } else if (edtailat >= 0) {
    int16_t n;
    int cut;
    const char* text = ed_withtail(edbuf, edlen, &n, &cut);
    bufrepl(text, n);
    eddirty = 0;
    edtailat = n > edlen ? edlen : -1;
    if (cut != 0) error("line truncated");
  } else {
    bufrepl(edbuf, edlen);
    eddirty = 0;
  }
}

int edcheckpoint() {
  if (eddirty == 0) return bufcheckpoint(nullptr, 0, 0);
  if (edtailat < 0) return bufcheckpoint(edbuf, edlen, edline);
  // The rest of a long line is the buffer's; only on its own line can it be joined.
  if (b_line != edline) return -1;
  int16_t n;
  int cut;
  const char* text = ed_withtail(edbuf, edlen, &n, &cut);
  return bufcheckpoint(text, n, edline);
}

void edabt() {
  TICKB("edabt");
  edgetln();
  edredraw();
  edbegin();
  eddirty = 0;
  wd_exits("edabt");
}

void edzap() {
  TICKB("edzap");
  const int32_t before = maxline;
  try {
    bufdel();
  } catch (DiskErrorJump&) {
    // Once the line has gone its changes go with it, and the edit line
    // must not be written over the line that took its place.
    if (maxline != before) eddirty = 0;
    throw;
  }
  // The line's changes go with it; nothing may draw them again.
  eddirty = 0;
  edline = b_line;
  if (b_line > maxline && scrrow == 1) {
    const int32_t gone = b_line;
    bufup();
    edtop = b_line;
    pend_renum(1, b_line - gone);
    edgetln();
    edredraw();
  } else if (b_line > maxline) {
    ed_del();
    vgoto(0, scrrow - 1);
    bufup();
    edgetln();
  } else {
    ed_del();
    edgetln();
  }
  wd_exits("edzap");
}

void edrecover() {
  TICKB("edrecover");
  const WdExits exits("edrecover");
  edrepl();
  if (eddirty != 0) {
    // Refused at the line limit: reloading would lose the text, so the
    // window stays as it is.
    return;
  }
  // The whole window is drawn here: a row left to the key wait would meet a
  // failing disk there, after the recovery has counted as done.
  setpend(0, 0, 0);
  const int16_t fill = lazyfill;
  lazyfill = 0;
  try {
    edclr();
    edgo(edline, 0);
  } catch (...) {
    lazyfill = fill;
    throw;
  }
  lazyfill = fill;
}

void edsettle(int pend) {
  if (TRACEPB("edsettle")) {
    wd_args(pend);
  }
  const WdExits exits("edsettle");
  // Rows pending from the failed tries would be read at the next key wait.
  setpend(0, 0, 0);
  // The buffer's position is valid after any disk error (a failed walk
  // stops on the last block it reached), but the line past the end has
  // no row of its own.
  if (eddirty != 0 || b_line < 1 || (maxline > 0 && b_line > maxline)) return;
  edgetln();
  if (edtop < 1 || b_line < edtop || b_line > edtop + geo.window_rows() - 1) {
    edtop = static_cast<int32_t>(b_line + geo.half() > maxline ? maxline - (geo.window_rows() - 2)
                                                               : b_line - geo.half());
    if (edtop < 1) edtop = 1;
  }
  const auto row = static_cast<int16_t>(b_line - edtop + 1);
  // The other rows may show lines that have moved: blank until drawn.
  for (int16_t r = 1; r <= geo.last_row(); r++) {
    vgoto(0, r);
    vclreol();
  }
  vgoto(0, row);
  edredraw();
  if (pend != 0) setpend(edtop, 1, geo.window_rows());
  vgoto(0, row);
}

void edresize() {
  const int16_t col = scrcol, row = scrrow;
  scrsize();
  vclear();
  statall();
  if (edtop >= 1 && b_line >= edtop) {
    if (b_line - edtop > geo.window_rows() - 1) edtop = b_line - (geo.window_rows() - 1);
    const auto r = static_cast<int16_t>(b_line - edtop + 1);
    setpend(edtop, 1, geo.window_rows());
    edfill(b_line, r, 1);  // the cursor's row at once, the others as the keys allow
    edadj();
    vgoto(edcols[edpos], r);
    edview();
  }
  if (row == 0) vgoto(col < geo.last_col() ? col : geo.last_col(), 0);
  statlaid();
}

void edclr() {
  TICKB("edclr");
  edtop = -1;
  wd_exits("edclr");
}

void edadj() {
  TICKB("edadj");
  // The cursor may rest on every character: its row scrolls sideways to it.
  wd_exits("edadj");
}

void edview() {
  const int last = geo.last_col(), col = scrcol, width = edcols[edlen];
  // A line that fits, the cursor in the window: the row as it always was.
  if (siderow == 0 && width <= last && col <= last) return;
  // The cells the cursor's character takes.
  int cells = 1;
  if (edpos < edlen && edcols[edpos] == col) {
    const int next = edcols[chnext(edbuf, edpos, edlen)] - col;
    if (next > 1) cells = next;
  }
  // Unscrolled, the row is clipped as every other row, without marks, and
  // the cursor goes up to the last column as it always did. Scrolled, "<"
  // takes the first column, and ">" the one before the last when the text
  // goes on past it; the cursor's character shows whole.
  const auto shows = [&](int shift) {
    if (shift == 0) return col <= last;
    if (col - shift < 1) return false;
    const int right = shift > 0 && width - shift > last ? last - 1 : last;
    return col >= width ? col - shift <= right : col + cells - shift <= right;
  };
  int shift = siderow == scrrow ? sideshift : 0;
  if (!shows(shift)) {
    if (shows(0)) {
      shift = 0;
    } else {
      // The cursor half a window from the left edge, the first column shown
      // one where a character starts, so that none is cut there.
      const int want = col - last / 2;
      int i = 0;
      while (i < edlen && edcols[i] < want) i = chnext(edbuf, i, edlen);
      shift = edcols[i] - 1;
      if (shift >= col || shift < 1) shift = want < 1 ? 1 : want;
    }
  }
  const int cut = shift > 0 && width - shift > last ? 1 : 0;
  const bool same =
      siderow == scrrow ? shift == sideshift && cut == sidecut : shift == 0 && cut == 0;
  if (same && (siderow == 0 || siderow == scrrow)) return;
  const int16_t row = scrrow;
  side_set(row, shift, cut);
  if (!same) {
    // The row anew in its new place.
    vgoto(0, row);
    outcols(edbuf, 0, edlen);
    vgoto(col, row);
  }
}

void edredraw() {
  TICKB("edredraw");
  colmap(edbuf, 0, edlen);
  outcols(edbuf, edpos > 0 ? edpos - 1 : 0, edlen);
  vgoto(edcols[edpos], scrrow);
  edview();
  wd_exits("edredraw");
}

int16_t edscan(int16_t column) {
  if (TRACEPB("edscan")) {
    wd_args(column);
  }
  edpos = 0;
  while (edpos < edlen && edcols[edpos] < column)
    edpos = static_cast<int16_t>(chnext(edbuf, edpos, edlen));
  return static_cast<int16_t>(wd_rint("edscan", edpos));
}

}  // namespace quen
