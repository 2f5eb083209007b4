// The status row (row 0): line number, column, file name and prompt, each
// field redrawn only when what it shows has changed.
#include <cstring>

#include "screen/screen.h"

namespace quen {

const int32_t* stat_line = nullptr;
const char* stat_name = nullptr;

namespace {

constexpr int NAME_COL = 25;
constexpr int NAME_END = NAME_COL + 14;  // the name field is padded to here
constexpr int PROMPT_COL = 41;           // the prompt's own column
// Columns the prompt field has from its own column to the right edge.
constexpr int PROMPT_ROOM = 80 - PROMPT_COL - 1;

// The bytes of the character at s (n of them there) and in *cells the
// columns it takes from column col, by the display rule: a control character
// two, and in a UTF-8 locale a character beyond ASCII its width.
int char_cells(const char* s, int n, int col, int* cells) {
  const auto c = static_cast<unsigned char>(s[0]);
  if (c < 0x80 || !chutf8()) {
    *cells = chwidth(c, col);
    return 1;
  }
  int cp;
  const int len = chdecode(s, n, &cp);
  *cells = chcells(cp);
  return len;
}

// The columns a text takes (a name's, a notice's): in a UTF-8 locale by the
// cells its characters take; elsewhere, as ever, one a byte.
int text_cols(const char* text) {
  const int n = static_cast<int>(std::strlen(text));
  if (!chutf8()) return n;
  int w = 0;
  for (int i = 0; i < n;) {
    int c;
    i += char_cells(text + i, n - i, w, &c);
    w += c;
  }
  return w;
}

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
  const int want = NAME_COL + line_shift() + text_cols(shown_name()) + 1;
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

// The message on row 0 (putmsg) and whether it is still shown: until the
// prompt is drawn over it.
char msgfirst[40], msgsecond[200];
int16_t msgshown = 0;

// A text cut to the room it has: its start kept, the last column a mark.
void draw_cut(const char* text, int col, int room) {
  const int len = static_cast<int>(std::strlen(text));
  if (!chutf8()) {
    if (len <= room) {
      outstr(text, col);
      return;
    }
    for (int i = 0; i < room - 1; i++) vputc(text[i]);
    vputc('>');
    return;
  }
  if (text_cols(text) <= room) {
    outstr(text, col);
    return;
  }
  // Whole characters (their marks with them) up to the mark's column.
  char head[sizeof noticebuf];
  int end = 0;
  for (int w = 0, c = 0; end < len && end < static_cast<int>(sizeof head) - 1; w += c) {
    const int n = char_cells(text + end, len - end, w, &c);
    if (w + c > room - 1) break;
    end += n;
  }
  std::memcpy(head, text, static_cast<size_t>(end));
  head[end] = '\0';
  outstr(head, col);
  while (scrcol < col + room - 1) vputc(' ');
  vputc('>');
}

// A name too long for its field keeps its end, which tells files apart,
// behind a mark. Widths by the display rule (a control character takes two).
void draw_name(const char* name, int room) {
  const int len = static_cast<int>(std::strlen(name));
  int width = 0;
  for (int i = 0; i < len;) {
    int c;
    i += char_cells(name + i, len - i, width, &c);
    width += c;
  }
  if (width <= room) {
    outstr(name, NAME_COL);
    return;
  }
  // Whole characters from the end, a mark with the character it is on.
  int from = len;
  for (int w = 0; from > 0;) {
    const int at = chback(name, from);
    int c = 0;
    for (int i = at; i < from;) {
      int k;
      i += char_cells(name + i, from - i, 0, &k);
      c += k;
    }
    if (w + c > room - 1) break;
    w += c;
    from = at;
  }
  vputc('<');
  outstr(name + from, NAME_COL + 1);
}

// The notice after the prompt and two blanks when it fits there, else over
// the prompt, cut at the row's end.
void draw_notice() {
  const int room = geo.last_col() - scrcol - 2;
  if (text_cols(noticebuf) <= room) {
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
    msgshown = 0;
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
void (*statfield)() = nullptr;

void putmsg(const char* first, const char* second) {
  Device dev = to_screen();
  if (first != msgfirst) {
    std::strncpy(msgfirst, first, sizeof msgfirst - 1);
    msgfirst[sizeof msgfirst - 1] = '\0';
  }
  if (second != msgsecond) {
    std::strncpy(msgsecond, second, sizeof msgsecond - 1);
    msgsecond[sizeof msgsecond - 1] = '\0';
  }
  statdirty = 1;
  statline(scrcol);
  vgoto(static_cast<int16_t>(prompt_col()), 0);
  vclreol();
  outstr(" ", scrcol);
  outstr(first, scrcol);
  outstr(" ", scrcol);
  outstr(second, scrcol);
  promptdirty = 1;
  msgshown = 1;
  restore(dev);
}

void statlaid() {
  const int16_t shown = msgshown;
  statupd();
  if (shown != 0) {
    putmsg(msgfirst, msgsecond);
  } else if (statfield != nullptr) {
    statfield();
  }
}

}  // namespace quen
