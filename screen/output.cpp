// Text output: the selected device, the display rules for tabs and control
// characters, clipping at the right edge, and the edit line's column table.
#include <cstdint>

#include "screen/screen.h"

namespace quen {

int16_t tabsize = 8;
int16_t toprinter = 0;
int16_t outmax = 79;
int16_t edcols[201];
int16_t wrapon = 0;
int32_t pendline = 0;
int16_t pendrow = 0, pendcount = 0;
int16_t lazyfill = 1;

namespace {

constexpr int EDCOLS_LAST = 200;  // highest index of edcols

// Column tables saturate instead of wrapping: with a large tab size 200 tabs
// run past the 16-bit range, and a wrapped (negative) column would be drawn.
int16_t clampcol(int col) { return static_cast<int16_t>(col > INT16_MAX ? INT16_MAX : col); }

}  // namespace

// Mode 1 is the printer (132 columns wide); anything else is the screen.
void outdev(int mode) {
  if (mode == 1) {
    toprinter = 1;
    outmax = 132;
  } else {
    toprinter = 0;
    outmax = geo.last_col();
  }
}

void outraw(int c) {
  if (toprinter)
    prnputc(c);
  else
    vputc(c);
}

// The printer hook: there is no printer, so the character goes nowhere.
void prnputc(int) {}

// Columns the character takes when it starts at that column.
int chwidth(int c, int col) {
  if (c == '\t') {
    int t = tabsize >= 1 ? tabsize : 1;
    int m = col % t;
    if (m < 0) m += t;
    return t - m;
  }
  if (c >= 0 && c < 32) return 2;
  return 1;
}

// Shows one character: a tab as blanks to the next stop, a control character
// as "^" and the letter 64 higher, anything else as itself.
void outch(int c, int col) {
  if (c == '\t') {
    for (int n = chwidth(c, col); n > 0; n--) outraw(' ');
  } else if (c >= 0 && c < 32) {
    outraw('^');
    outraw(c + 64);
  } else {
    outraw(c);
  }
}

// Shows the text (up to its end or a newline) at the cursor, which the caller
// put at screen column start. Stops before a character that would pass
// outmax; tab stops count from the start of the text.
void outstr(const char* text, int start) {
  if (!text) return;
  int rel = 0;
  for (const char* p = text; *p && *p != '\n'; p++) {
    int c = static_cast<unsigned char>(*p);
    int w = chwidth(c, rel);
    if (start + rel + w > outmax) return;
    outch(c, rel);
    rel += w;
  }
}

// Ends an output line. On the screen the text area scrolls up one row; the
// status row stays where it is.
void outnl() {
  if (toprinter) {
    prnputc(13);
    prnputc(10);
    return;
  }
  vgoto(0, 1);
  vdelline();
  vgoto(0, geo.last_row());
  vclrline();
}

void settab(int n) { tabsize = static_cast<int16_t>(n >= 1 ? (n > INT16_MAX ? INT16_MAX : n) : 1); }

// Fills edcols[first+1 .. end] from the entries before; entry 0 is always 0.
void colmap(const char* text, int first, int end) {
  edcols[0] = 0;
  if (!text) return;
  if (first < 0) first = 0;
  if (end > EDCOLS_LAST) end = EDCOLS_LAST;
  for (int i = first; i < end; i++) {
    int c = static_cast<unsigned char>(text[i]);
    edcols[i + 1] = clampcol(edcols[i] + chwidth(c, edcols[i]));
  }
}

// Redraws characters first..end-1 on the cursor's row at the columns of
// edcols, clipped at outmax, then blanks the rest of the row.
void outcols(const char* text, int first, int end) {
  if (first < 0) first = 0;
  if (first > EDCOLS_LAST || edcols[first] >= outmax) return;
  if (end > EDCOLS_LAST) end = EDCOLS_LAST;
  vgoto(edcols[first], scrrow);
  if (text) {
    for (int i = first; i < end && edcols[i + 1] <= outmax; i++)
      outch(static_cast<unsigned char>(text[i]), edcols[i]);
  }
  vclreol();
}

void scrinit() {
  scrsize();
  outmax = geo.last_col();
  vgoto(0, 0);
  lazyfill = 1;
  wrapon = 0;
}

}  // namespace quen
