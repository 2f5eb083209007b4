// The status row (row 0): line number, column, file name and prompt, each
// field redrawn only when what it shows has changed.
#include <cstring>

#include "screen/screen.h"

namespace quen {

char promptbuf[200];
int32_t lastline = 0;
int16_t lastcol = 0;
int16_t statdirty = 1, promptdirty = 1, namedirty = 1, statheld = 0;
const int32_t* stat_line = nullptr;
const char* stat_name = nullptr;

namespace {

constexpr int NAME_COL = 25;
constexpr int NAME_END = NAME_COL + 14;  // the name field is padded to here
constexpr int PROMPT_COL = 41;           // the prompt's own column
// Columns the prompt field has from its own column to the right edge.
constexpr int PROMPT_ROOM = 80 - PROMPT_COL - 1;

const char* shown_name() {
  const char* name = stat_name != nullptr ? stat_name : "";
  return name[0] ? name : " ..no file.. ";
}

// The prompt's column: its own, unless the file name needs more room there
// and the row is wide enough to move the prompt right and keep the prompt
// field its width. On an 80-column row it never moves.
// Columns the line field takes past its five: a line number of more digits
// moves the rest of the row right, and only then.
int line_shift() {
  int v = stat_line != nullptr ? *stat_line : 0, n = 1;
  // The status row is drawn with every key: five digits need no count.
  if (v < 100000 && v > -100000) return 0;
  while (v >= 10 || v <= -10) {
    v /= 10;
    n++;
  }
  return n > 5 ? n - 5 : 0;
}
int16_t drawn_shift = 0;  // line_shift as last drawn: a change redraws the row

int prompt_col() {
  const int want = NAME_COL + line_shift() + static_cast<int>(std::strlen(shown_name())) + 1;
  const int most = geo.cols - 1 - PROMPT_ROOM;
  if (want <= PROMPT_COL || most <= PROMPT_COL) return PROMPT_COL;
  return want < most ? want : most;
}

// The prompt's column as last drawn: a move redraws the whole row.
int16_t drawn_pcol = PROMPT_COL;

// Column just past the file name as last drawn, to blank what a longer
// earlier name left.
int16_t nameend = NAME_COL;

// What a command that succeeded has to say, shown with the prompt until the
// next key (dropnotice, from the key wait).
char noticebuf[200];

// A text cut to the room it has: its start kept, the last column a mark.
void draw_cut(const char* text, int col, int room) {
  const int len = static_cast<int>(std::strlen(text));
  if (len <= room) {
    outstr(text, col);
    return;
  }
  for (int i = 0; i < room - 1; i++) vputc(text[i]);
  vputc('>');
}

// A name too long for its field keeps its end, which tells files apart,
// behind a mark. Widths by the display rule (a control character takes two).
void draw_name(const char* name, int room) {
  const int len = static_cast<int>(std::strlen(name));
  int width = 0;
  for (int i = 0; i < len; i++) width += chwidth(static_cast<unsigned char>(name[i]), width);
  if (width <= room) {
    outstr(name, NAME_COL);
    return;
  }
  int from = len;
  for (int w = 0; from > 0;) {
    const int c = chwidth(static_cast<unsigned char>(name[from - 1]), 0);
    if (w + c > room - 1) break;
    w += c;
    from--;
  }
  vputc('<');
  outstr(name + from, NAME_COL + 1);
}

// The notice after the prompt and two blanks when it fits there, else over
// the prompt, cut at the row's end.
void draw_notice() {
  const int room = geo.last_col() - scrcol - 2;
  if (static_cast<int>(std::strlen(noticebuf)) <= room) {
    outstr("  ", scrcol);
    outstr(noticebuf, scrcol);
    return;
  }
  vgoto(static_cast<int16_t>(prompt_col()), 0);
  vclreol();
  draw_cut(noticebuf, prompt_col(), geo.last_col() - prompt_col());
}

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

void setnotice(const char* text) {
  std::strncpy(noticebuf, text, sizeof noticebuf - 1);
  noticebuf[sizeof noticebuf - 1] = '\0';
  promptdirty = 1;
}

void dropnotice() {
  if (noticebuf[0] == '\0') return;
  noticebuf[0] = '\0';
  promptdirty = 1;
}

const char* notice() { return noticebuf; }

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
int promptend() { return static_cast<int>(std::strlen(promptbuf)) + prompt_col(); }

// Brings row 0 up to date and puts the cursor back where it was.
void statupd() {
  if (statheld == 1) return;
  int col = scrcol, row = scrrow;
  statline(col);
  vgoto(col, row);
}

void statline(int column) {
  Device dev = to_screen();
  const int32_t line = stat_line != nullptr ? *stat_line : 0;
  const int pcol = prompt_col();
  const int shift = line_shift();
  const int name_col = NAME_COL + shift;
  // A prompt that moves leaves nothing of the old row in place.
  bool full = statdirty == 1 || pcol != drawn_pcol || shift != drawn_shift;
  drawn_pcol = static_cast<int16_t>(pcol);
  drawn_shift = static_cast<int16_t>(shift);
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
    vgoto(static_cast<int16_t>(12 + shift), 0);
    outstr("column: ", 12 + shift);
    putdec(column, 3);
  } else if (column != lastcol) {
    vgoto(static_cast<int16_t>(20 + shift), 0);
    putdec(column, 3);
  }
  lastcol = static_cast<int16_t>(column);

  if (full || namedirty == 1) {
    vgoto(static_cast<int16_t>(name_col), 0);
    draw_name(shown_name(), pcol - 1 - name_col);
    int end = scrcol;
    // After a full clear nothing of the old name is left to cover.
    int stale = full ? name_col : nameend;
    while (scrcol < NAME_END + shift || (scrcol < stale && scrcol < pcol)) vputc(' ');
    // Control characters show two columns wide: a name that reached the
    // prompt anyway (now or before) has the prompt drawn again over it.
    if (end >= pcol || stale > pcol) promptdirty = 1;
    nameend = static_cast<int16_t>(end);
    namedirty = 0;
  }

  if (full || promptdirty == 1) {
    vgoto(static_cast<int16_t>(pcol), 0);
    outstr(promptbuf, pcol);
    if (noticebuf[0] != '\0') draw_notice();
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
  vgoto(static_cast<int16_t>(prompt_col()), 0);
  vclreol();
  outstr(" ", scrcol);
  outstr(first, scrcol);
  outstr(" ", scrcol);
  outstr(second, scrcol);
  promptdirty = 1;
  restore(dev);
}

}  // namespace quen
