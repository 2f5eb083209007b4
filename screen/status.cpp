// The status row (row 0): line number, column, file name and prompt, each
// field redrawn only when what it shows has changed.
#include <cstring>

#include "screen/screen.h"

namespace quen {

char promptbuf[200];
int16_t lastline = 0, lastcol = 0;
int16_t statdirty = 1, promptdirty = 1, namedirty = 1, statheld = 0;
const int16_t* stat_line = nullptr;
const char* stat_name = nullptr;

namespace {

constexpr int NAME_COL = 25;
constexpr int NAME_END = NAME_COL + 14;  // the name field is padded to here
constexpr int PROMPT_COL = 41;

// Column just past the file name as last drawn. A long name runs on to the
// right; when a shorter one replaces it, its tail must be blanked too.
int16_t nameend = NAME_COL;

// The status row always goes to the screen, even while the list command has
// the printer selected (a disk error there still shows its message).
struct Device {
  int16_t printer, max;
};

Device to_screen() {
  Device d{toprinter, outmax};
  toprinter = 0;
  outmax = geo.last_col();
  return d;
}

void restore(Device d) {
  toprinter = d.printer;
  outmax = d.max;
}

}  // namespace

void statinit() {
  statdirty = 1;
  promptdirty = 1;
  namedirty = 1;
  statheld = 0;
}

void statall() { statdirty = 1; }

void namechg() { namedirty = 1; }

void holdstat(int value) { statheld = static_cast<int16_t>(value); }

// A new prompt is drawn at the next update; the same prompt again costs
// nothing and leaves a hold in place. Longer texts are cut to 199 characters.
void setprompt(const char* text) {
  if (!text) text = "";
  constexpr size_t cap = sizeof promptbuf - 1;
  if (std::strncmp(text, promptbuf, cap) != 0) {
    std::strncpy(promptbuf, text, cap);
    promptbuf[cap] = '\0';
    promptdirty = 1;
    statheld = 0;
  }
  statupd();
}

// The column just after the prompt, where the command line's input starts.
int promptend() { return static_cast<int>(std::strlen(promptbuf)) + PROMPT_COL; }

// Brings row 0 up to date and puts the cursor back where it was.
void statupd() {
  if (statheld == 1) return;
  int col = scrcol, row = scrrow;
  statline(col);
  vgoto(col, row);
}

void statline(int column) {
  Device dev = to_screen();
  const int16_t line = stat_line != nullptr ? *stat_line : 0;
  const char* name = stat_name != nullptr ? stat_name : "";
  bool full = statdirty == 1;
  if (full) {
    vgoto(0, 0);
    vclrline();
  }

  if (full) {
    vgoto(0, 0);
    outstr("line: ", 0);
    putdec(line, 5);
  } else if (line != lastline) {
    vgoto(6, 0);
    putdec(line, 5);
  }
  lastline = line;

  if (full) {
    vgoto(12, 0);
    outstr("column: ", 12);
    putdec(column, 3);
  } else if (column != lastcol) {
    vgoto(20, 0);
    putdec(column, 3);
  }
  lastcol = static_cast<int16_t>(column);

  if (full || namedirty == 1) {
    vgoto(NAME_COL, 0);
    outstr(name[0] ? name : " ..no file.. ", NAME_COL);
    int end = scrcol;
    // After a full clear nothing of the old name is left to cover.
    int stale = full ? NAME_COL : nameend;
    while (scrcol < NAME_END || (scrcol < stale && scrcol < PROMPT_COL)) vputc(' ');
    // A name reaching into the prompt area (now or before) means the prompt
    // has to be drawn again over it, as a full redraw would.
    if (end > PROMPT_COL || stale > PROMPT_COL) promptdirty = 1;
    nameend = static_cast<int16_t>(end);
    namedirty = 0;
  }

  if (full || promptdirty == 1) {
    vgoto(PROMPT_COL, 0);
    outstr(promptbuf, PROMPT_COL);
    vclreol();
  }
  promptdirty = 0;
  statdirty = 0;
  restore(dev);
}

// A two-part message in the prompt area, over a freshly rebuilt row. The
// prompt comes back at the next update; the cursor stays on row 0.
void putmsg(const char* first, const char* second) {
  Device dev = to_screen();
  statdirty = 1;
  statline(scrcol);
  vgoto(PROMPT_COL, 0);
  vclreol();
  outstr(" ", scrcol);
  outstr(first, scrcol);
  outstr(" ", scrcol);
  outstr(second, scrcol);
  promptdirty = 1;
  restore(dev);
}

}  // namespace quen
