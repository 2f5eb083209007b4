// Text output: the selected device, the display rules for tabs and control
// characters, clipping at the right edge, and the edit line's column table.
#include <cstdint>
#include <cstring>
#include <cwchar>

#include "screen/screen.h"

namespace quen {

namespace {

constexpr int EDCOLS_LAST = 200;  // highest index of edcols

// Column tables saturate instead of wrapping: with a large tab size 200 tabs
// run past the 16-bit range, and a wrapped (negative) column would be drawn.
int16_t clampcol(int col) { return static_cast<int16_t>(col > INT16_MAX ? INT16_MAX : col); }

// What the row scrolled sideways shows: the edit line as outcols last drew it.
char sidetext[EDCOLS_LAST];
int sidelen = 0;

}  // namespace

int outclip() {
  if (toprinter || siderow == 0 || scrrow != siderow) return outmax;
  return sideshift + (sidecut != 0 ? geo.last_col() - 1 : geo.last_col());
}

void side_set(int row, int shift, int cut) {
  if (siderow != 0 && siderow != row) {
    const int16_t col = scrcol, at = scrrow, was = siderow;
    int16_t cols[EDCOLS_LAST + 1];
    std::memcpy(cols, edcols, sizeof cols);
    side_drop();
    colmap(sidetext, 0, sidelen);
    vgoto(0, was);
    outcols(sidetext, 0, sidelen);
    std::memcpy(edcols, cols, sizeof cols);
    vgoto(col, at);
  }
  if (shift == 0 && cut == 0) {
    side_drop();
    return;
  }
  siderow = static_cast<int16_t>(row);
  sideshift = static_cast<int16_t>(shift);
  sidecut = static_cast<int16_t>(cut);
}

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

namespace {

constexpr int PLACEHOLDER = 0xFFFD;  // a byte that is no character, or one unprintable

// The cells of a character beyond ASCII as shown: the placeholder's for
// what the terminal cannot print.
// The first byte of the character that byte i of text[0..n) is in.
int char_start(const char* text, int i, int n) {
  for (int j = i; j >= 0 && j > i - 4; j--) {
    if ((static_cast<unsigned char>(text[j]) & 0xC0) != 0x80) {
      int cp;
      return j + chdecode(text + j, n - j, &cp) > i ? j : i;
    }
  }
  return i;
}

int shown_cp(int cp) { return cp < 0 || wcwidth(static_cast<wchar_t>(cp)) < 0 ? PLACEHOLDER : cp; }

}  // namespace

int outchar(const char* s, int n, int col, int* cols) {
  const auto c = static_cast<unsigned char>(s[0]);
  if (c < 0x80 || !chutf8()) {
    *cols = chwidth(c, col);
    outch(c, col);
    return 1;
  }
  int cp;
  const int len = chdecode(s, n, &cp);
  *cols = chcells(cp);
  vputch(shown_cp(cp), *cols);
  return len;
}

// Shows the text (up to its end or a newline) at the cursor, which the caller
// put at screen column start. Stops before a character that would pass
// outmax; tab stops count from the start of the text.
void outstr(const char* text, int start) {
  if (!text) return;
  int rel = 0;
  const int clip = outclip();
  if (chutf8()) {
    int n = -1;  // the text's length, once a character beyond ASCII needs it
    for (int i = 0; text[i] != 0 && text[i] != '\n';) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c < 0x80) {  // ASCII: a byte is a character
        const int w = chwidth(c, rel);
        if (start + rel + w > clip) return;
        outch(c, rel);
        rel += w;
        i++;
        continue;
      }
      if (n < 0) {
        n = i;
        while (text[n] != 0 && text[n] != '\n') n++;
      }
      int cp;
      chdecode(text + i, n - i, &cp);
      const int w = text[i] & 0x80 ? chcells(cp) : chwidth(cp, rel);
      if (start + rel + w > clip) return;
      int cols;
      i += outchar(text + i, n - i, rel, &cols);
      rel += w;
    }
    return;
  }
  for (const char* p = text; *p && *p != '\n'; p++) {
    int c = static_cast<unsigned char>(*p);
    int w = chwidth(c, rel);
    if (start + rel + w > clip) return;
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
  if (chutf8()) {
    // A character's later bytes have its first column; the next character
    // starts its width on. From the start of the character first is in.
    int i = first;
    if (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) i = char_start(text, i, end);
    while (i < end) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c < 0x80) {  // ASCII: a byte is a character
        edcols[i + 1] = clampcol(edcols[i] + chwidth(c, edcols[i]));
        i++;
        continue;
      }
      int cp;
      const int len = chdecode(text + i, end - i, &cp);
      const int w = text[i] & 0x80 ? chcells(cp) : chwidth(cp, edcols[i]);
      for (int k = 1; k < len; k++) edcols[i + k] = edcols[i];
      edcols[i + len] = clampcol(edcols[i] + w);
      i += len;
    }
    return;
  }
  for (int i = first; i < end; i++) {
    int c = static_cast<unsigned char>(text[i]);
    edcols[i + 1] = clampcol(edcols[i] + chwidth(c, edcols[i]));
  }
}

// Redraws characters first..end-1 on the cursor's row at the columns of
// edcols, clipped at outmax, then blanks the rest of the row.
void outcols(const char* text, int first, int end) {
  if (first < 0) first = 0;
  if (end > EDCOLS_LAST) end = EDCOLS_LAST;
  if (siderow != 0 && scrrow == siderow && text != nullptr && end >= 0) {
    std::memcpy(sidetext, text, static_cast<size_t>(end));
    sidelen = end;
  }
  const int clip = outclip();
  if (first > EDCOLS_LAST || edcols[first] >= clip) return;
  if (text && chutf8()) {
    // From the start of the character (with its marks) that first is in.
    int at = first;
    while (at > 0 && at < end && static_cast<unsigned char>(text[at]) >= 0x80) {
      const int back = char_start(text, at, end);
      if (back < at) {
        at = back;  // inside a character: its first byte
        continue;
      }
      int cp;
      chdecode(text + at, end - at, &cp);
      if (cp < 0x300 || chcells(cp) != 0) break;
      at = chprev(text, at);  // a mark: the character it is on
    }
    vgoto(edcols[at], scrrow);
    for (int i = at; i < end;) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c < 0x80) {  // ASCII: a byte is a character
        if (edcols[i + 1] > clip) break;
        outch(c, edcols[i]);
        i++;
        continue;
      }
      int cp;
      const int len = chdecode(text + i, end - i, &cp);
      if (i + len > EDCOLS_LAST || edcols[i + len] > clip) break;
      int cols;
      i += outchar(text + i, end - i, edcols[i], &cols);
    }
    vclreol();
    return;
  }
  vgoto(edcols[first], scrrow);
  if (text) {
    for (int i = first; i < end && edcols[i + 1] <= clip; i++)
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
