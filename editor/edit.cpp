// Line editing: characters go into the edit line and redraw the cursor's
// row; splitting, joining and opening lines write to the buffer at once and
// open or close rows of the window.
#include <cstring>

#include "buffer/buffer.h"
#include "editor/editor.h"
#include "editor/internal.h"
#include "screen/screen.h"
#include "system/system.h"
#include "tracing/trace.h"

namespace quen {

namespace {

// Lines a split or an opened line adds: at the past-the-end position the
// edit line itself becomes a line too.
int split_room() { return bufroom(b_line > maxline ? 2 : 1); }

// The edit line as it was before a join was tried, and the joined text read
// from the buffer (with room for the newline bufgetln adds).
char savebuf[EDMAX];
char joinbuf[EDMAX + 1];

}  // namespace

int16_t edins(int c) {
  if (TRACEPB("edins")) {
    wd_args(c);
  }
  // A character beyond ASCII goes in whole, or not at all.
  const char one = static_cast<char>(c);
  const char* bytes = c == SYS_CHAR ? sys_char : &one;
  const int n = c == SYS_CHAR ? sys_charlen : 1;
  if (edlen + n > EDMAX) return static_cast<int16_t>(wd_rint("edins", 0));
  // The cursor does not cross the window's last column by typing; past it
  // already (its row scrolled sideways), it takes characters up to the edit
  // line's capacity.
  const bool beyond = scrcol > geo.last_col();
  const int16_t dirty = eddirty;
  eddirty = 1;
  const int16_t from = edpos;
  if (edpos == edlen && edcols[edpos] < scrcol) {
    // Beyond the end of the text: blanks up to the cursor.
    int pad = scrcol - edcols[edlen];
    while (pad > 0 && edlen < EDMAX - n) {
      edbuf[edlen++] = ' ';
      pad--;
    }
    edpos = edlen;
  }
  std::memmove(edbuf + edpos + n, edbuf + edpos, edlen - edpos);
  std::memcpy(edbuf + edpos, bytes, static_cast<size_t>(n));
  edpos = static_cast<int16_t>(edpos + n);
  edlen = static_cast<int16_t>(edlen + n);
  colmap(edbuf, from, edlen);
  if (edcols[edpos] > geo.last_col() && !beyond) {
    if (edpos == edlen && wrapon != 0) {
      int i = edpos - 1;
      while (i >= 0 && !edblank(edbuf[i])) i--;
      if (i >= 0 && split_room() != 0) {
        edpos = static_cast<int16_t>(i + 1);
        edsplit();
        edend();
        return static_cast<int16_t>(wd_rint("edins", 1));
      }
    }
    eddel();
    eddirty = dirty;
    return static_cast<int16_t>(wd_rint("edins", 0));
  }
  edredraw();
  return static_cast<int16_t>(wd_rint("edins", 0));
}

void edchng(int c) {
  if (TRACEPB("edchng")) {
    wd_args(c);
  }
  const WdExits exits("edchng");
  if (edpos >= edlen) {
    (void)edins(c);
    return;
  }
  // The character at the cursor (with its marks) gives way to the new one,
  // whatever the two lengths; the line as it was when that does not fit.
  const char one = static_cast<char>(c);
  const char* bytes = c == SYS_CHAR ? sys_char : &one;
  const int n = c == SYS_CHAR ? sys_charlen : 1;
  const int end = chnext(edbuf, edpos, edlen);
  const int oldn = end - edpos;
  if (edlen - oldn + n > EDMAX) return;
  const bool beyond = edcols[edpos] > geo.last_col();
  char old[EDMAX];
  std::memcpy(old, edbuf + edpos, static_cast<size_t>(oldn));
  std::memmove(edbuf + edpos + n, edbuf + end, edlen - end);
  std::memcpy(edbuf + edpos, bytes, static_cast<size_t>(n));
  edlen = static_cast<int16_t>(edlen - oldn + n);
  colmap(edbuf, edpos, edlen);
  if (edcols[edpos + n] <= geo.last_col() || beyond) {
    eddirty = 1;
    edpos = static_cast<int16_t>(edpos + n);
    edadj();
    edredraw();
  } else {
    std::memmove(edbuf + edpos + oldn, edbuf + edpos + n, edlen - edpos - n);
    std::memcpy(edbuf + edpos, old, static_cast<size_t>(oldn));
    edlen = static_cast<int16_t>(edlen + oldn - n);
    colmap(edbuf, edpos, edlen);
  }
}

void eddel() {
  TICKB("eddel");
  if (edcols[edpos] < scrcol) {
    vgoto(scrcol - 1, scrrow);
  } else if (edpos > 0) {
    eddirty = 1;
    const int at = chback(edbuf, edpos);
    std::memmove(edbuf + at, edbuf + edpos, edlen - edpos);
    edlen = static_cast<int16_t>(edlen - (edpos - at));
    edpos = static_cast<int16_t>(at);
    edredraw();
  }
  wd_exits("eddel");
}

void ed2del() {
  TICKB("ed2del");
  if (edpos > 0 && edpos == edlen && edcols[edpos] <= scrcol) {
    // Just after the end: the first delete only steps onto the last character.
    vgoto(scrcol - 1, scrrow);
  } else if (edlen > 0) {
    eddirty = 1;
    const int at = edpos < edlen ? edpos : chback(edbuf, edlen);
    const int end = chnext(edbuf, at, edlen);
    std::memmove(edbuf + at, edbuf + end, edlen - end);
    edlen = static_cast<int16_t>(edlen - (end - at));
    if (at == edlen) edpos = static_cast<int16_t>(edlen > 0 ? chback(edbuf, edlen) : 0);
    edredraw();
  }
  wd_exits("ed2del");
}

void edsplit() {
  TICKB("edsplit");
  const WdExits exits("edsplit");
  if (split_room() == 0) return;
  const int32_t at = b_line;
  const int16_t cut_at = edpos;
  const int16_t n2 = static_cast<int16_t>(edlen - edpos);
  // A line longer than the edit line takes its hidden rest to the second part.
  const char* second = edbuf + cut_at;
  int16_t len2 = n2;
  int cut = 0;
  if (edtailat >= 0 && b_line <= maxline) second = ed_withtail(edbuf + cut_at, n2, &len2, &cut);
  // The two parts go in so that, whichever step fails, the edit line still
  // holds what the buffer lacks and can write it to a line of its own.
  const int32_t before = maxline;
  if (b_line > maxline) {
    // A new last line: the head first; the tail is then owed to the new end.
    bool headin = false;
    try {
      bufins(edbuf, cut_at);
      headin = true;
      bufdn();
      bufins(second, len2);
    } catch (DiskErrorJump&) {
      if (headin || maxline != before) {
        std::memmove(edbuf, edbuf + cut_at, n2);
        edlen = n2;
        edpos = 0;
        edtailat = -1;
        edline = at + 1;
        eddirty = 1;
      }
      throw;
    }
  } else {
    // The tail first, below; the head then replaces the line. In between
    // the edit line owes the head to its line.
    bufdn();
    try {
      bufins(second, len2);
    } catch (DiskErrorJump&) {
      if (maxline != before) {
        edlen = cut_at;
        edtailat = -1;
        eddirty = 1;
      }
      throw;
    }
    edlen = cut_at;
    edtailat = -1;
    eddirty = 1;
    bufup();
    bufrepl(edbuf, cut_at);
    eddirty = 0;
    bufdn();
  }
  eddirty = 0;
  edlen = cut_at;
  edpos = 0;
  edredraw();
  std::memmove(edbuf, edbuf + cut_at, n2);
  edlen = n2;
  edpos = 0;
  edline = at + 1;
  edtailat = len2 > n2 ? n2 : -1;
  ed_ind();
  edredraw();
  if (cut != 0) error("line truncated");
}

void edjoin() {
  TICKB("edjoin");
  const WdExits exits("edjoin");
  if (b_line == 1) return;
  edrepl();
  if (eddirty != 0) {
    // Not written back (the line limit): joining would lose it.
    return;
  }
  const int32_t at = b_line;
  bufup();
  const int16_t p = bufgetln(joinbuf, EDMAX + 1);
  bufdn();
  bool fits = p <= EDMAX;
  int16_t q = 0;
  if (fits) {
    q = bufgetln(joinbuf + p, static_cast<int16_t>(EDMAX + 1 - p));
    fits = p + q <= EDMAX;
  }
  if (!fits) {
    // The joined line would not fit: the edit line stays as it was.
    return;
  }
  // The current line goes first, its text then owed by the edit line to
  // the line above; a deletion that fails leaves the edit line as it was.
  const int16_t keep = edpos, keeplen = edlen, keeptail = edtailat;
  std::memcpy(savebuf, edbuf, edlen);
  std::memcpy(edbuf, joinbuf, p + q);
  edlen = static_cast<int16_t>(p + q);
  colmap(edbuf, 0, edlen);
  edpos = p;
  edadj();
  edtailat = -1;
  eddirty = 1;
  edline = at - 1;
  const int32_t before = maxline;
  try {
    bufdel();
  } catch (DiskErrorJump&) {
    if (maxline == before) {
      std::memcpy(edbuf, savebuf, keeplen);
      edlen = keeplen;
      edpos = keep;
      edtailat = keeptail;
      colmap(edbuf, 0, edlen);
      eddirty = 0;
      edline = at;
    }
    throw;
  }
  const bool top = scrrow == 1;
  if (!top) {
    ed_del();
    vgoto(0, scrrow - 1);
  }
  bufup();
  edrepl();
  if (top) {
    // The joined line is the new top; the rows below keep their text.
    edtop = b_line;
    pend_renum(1, -1);
    colmap(edbuf, 0, edlen);
    outcols(edbuf, 0, edlen);
    vgoto(edcols[edpos], scrrow);
    edview();
  } else {
    edredraw();
  }
}

void ednewup() {
  TICKB("ednewup");
  const WdExits exits("ednewup");
  if (bufroom(b_line > maxline && eddirty != 0 ? 2 : 1) == 0) return;
  const bool wasempty = maxline == 0;
  edrepl();
  const int32_t before = maxline;
  try {
    bufins("", 0);
  } catch (DiskErrorJump&) {
    // The line held moved down under the one opened.
    if (maxline != before) edline++;
    throw;
  }
  edgetln();
  ed_inu();
  // Out of an empty buffer, the end-of-file marker belongs right below the
  // new line, not on the row below that, where the opened row pushed it.
  if (wasempty && maxline == 1 && scrrow < geo.last_row() - 1) {
    edfill(b_line + 1, static_cast<int16_t>(scrrow + 1), 1);
    edfill(b_line + 2, static_cast<int16_t>(scrrow + 2), 1);
  }
}

void ednewdn() {
  TICKB("ednewdn");
  const WdExits exits("ednewdn");
  if (split_room() == 0) return;
  // At the end the edit line becomes a line even when unchanged; when that
  // fails a changed one keeps its text, and one that went in is written
  // again over itself.
  if (b_line > maxline) {
    bufins(edbuf, edlen);
    eddirty = 0;
  }
  edrepl();
  bufdn();
  bufins("", 0);
  edgetln();
  ed_ind();
}

namespace {

// Whether the character at i is the one typed at a kill: or search: prompt.
bool typed_at(int i, int c) {
  if (c != SYS_CHAR)
    return static_cast<unsigned char>(edbuf[i]) == c && chnext(edbuf, i, edlen) == i + 1;
  return chnext(edbuf, i, edlen) == i + sys_charlen &&
         std::memcmp(edbuf + i, sys_char, static_cast<size_t>(sys_charlen)) == 0;
}

// The letter rule of both: a letter is found only where a word starts.
bool typed_letter(int c) {
  if (c != SYS_CHAR) return edletter(c);
  return chletter(sys_char, sys_charlen) != 0;
}

}  // namespace

void edkill(int c) {
  if (TRACEPB("edkill")) {
    wd_args(c);
  }
  const WdExits exits("edkill");
  if (edpos == edlen) return;
  eddirty = 1;
  const bool letter = typed_letter(c);
  bool prevletter = false;
  int i = chnext(edbuf, edpos, edlen);
  for (; i < edlen; i = chnext(edbuf, i, edlen)) {
    if (typed_at(i, c) && (!letter || !prevletter)) break;
    prevletter = chletter(edbuf + i, edlen - i) != 0;
  }
  std::memmove(edbuf + edpos, edbuf + i, edlen - i);
  edlen = static_cast<int16_t>(edlen - (i - edpos));
  edredraw();
}

void edsrch(int c) {
  if (TRACEPB("edsrch")) {
    wd_args(c);
  }
  const WdExits exits("edsrch");
  if (edpos == edlen) return;
  const bool letter = typed_letter(c);
  bool prevletter = chletter(edbuf + edpos, edlen - edpos) != 0;
  edpos = static_cast<int16_t>(chnext(edbuf, edpos, edlen));
  while (edpos < edlen) {
    if (typed_at(edpos, c) && (!letter || !prevletter)) break;
    prevletter = chletter(edbuf + edpos, edlen - edpos) != 0;
    edpos = static_cast<int16_t>(chnext(edbuf, edpos, edlen));
  }
  edadj();
  vgoto(edcols[edpos], scrrow);
  edview();
}

}  // namespace quen
