// The screen: video primitives over the platform, text output with the
// display rules for tabs and control characters, and the status row.
#pragma once

#include <cstdint>

#include "screen/numbers.h"

namespace quen {

// --- geometry ---
// The one source of every number the layers take from the screen's size.
// The PC's screen is 25x80; here it is the platform's (the terminal's own),
// read by scrsize() at the start and at each resize. Row 0 is the status
// row, rows 1..last_row() the window, and a row leaves its last column
// unwritten. At 25x80 every value is the PC's: window 24 rows, last column 79,
// half 12, middle row 13, page down 12 lines past the bottom, page up 10
// lines above the top.
struct Geometry {
  int16_t rows = 25, cols = 80;
  int16_t last_row() const { return static_cast<int16_t>(rows - 1); }     // the window's bottom row
  int16_t window_rows() const { return static_cast<int16_t>(rows - 1); }  // rows 1..last_row()
  int16_t last_col() const { return static_cast<int16_t>(cols - 1); }     // right clipping column
  // Half the window: go-to puts its line this far below the top, and a line
  // this close to the end shows the end instead.
  int16_t half() const { return static_cast<int16_t>(window_rows() / 2); }
  int16_t middle_row() const { return static_cast<int16_t>(half() + 1); }
  // Page down goes to the line half a window below the bottom row, page up
  // to the line that leaves two rows of the old window on the new one.
  int16_t page_down_below() const { return half(); }
  int16_t page_up_above() const { return static_cast<int16_t>(window_rows() - 2 - half()); }
};
constexpr int MAX_WINDOW_ROW = 249;  // the bottom row of the largest screen used
// Reads the platform's size into geo; returns whether it changed. Each
// change counts in scrgen, so that a field drawn before it can tell.
bool scrsize();

// --- state ---
// What a run of the program changes, as a new run finds it; its parts keep
// their names below as references, which cost nothing over plain globals.
struct ScreenState {
  Geometry geo{};
  int16_t scrgen = 0;
  int16_t scrcol = 0, scrrow = 0;  // the cursor as last set by vgoto / advanced by vputc
  int16_t tabsize = 8;             // at least 1
  int16_t toprinter = 0;           // 1 while output goes to the printer hook
  int16_t outmax = 79;             // right clipping column: geo.last_col() screen, 132 printer
  int16_t edcols[201] = {};        // column table of the edit line
  int16_t wrapon = 0;              // word wrap in insert mode
  char promptbuf[200] = {};
  // The window rows still to be drawn, as the editor describes them
  // (setpend): the first one's line and row, and how many are left. The key
  // wait draws them one at a time while no key is there; lazyfill 0 holds
  // that (a disk error, a broken buffer), 1 lets it go on.
  int32_t pendline = 0;
  int16_t pendrow = 0, pendcount = 0;
  int16_t lazyfill = 1;
  // What the status row shows now.
  int32_t lastline = 0;
  int16_t lastcol = 0, statdirty = 1, promptdirty = 1, namedirty = 1, statheld = 0;
  // The cursor's row scrolled sideways (see side_set).
  int16_t siderow = 0, sideshift = 0, sidecut = 0;
};
extern ScreenState scr_state;
// The state as a new run finds it. The hooks install_hooks set stay.
void screen_reset();

inline constexpr Geometry& geo = scr_state.geo;
inline constexpr int16_t& scrgen = scr_state.scrgen;
inline constexpr int16_t& scrcol = scr_state.scrcol;
inline constexpr int16_t& scrrow = scr_state.scrrow;
inline constexpr int16_t& tabsize = scr_state.tabsize;
inline constexpr int16_t& toprinter = scr_state.toprinter;
inline constexpr int16_t& outmax = scr_state.outmax;
inline constexpr int16_t (&edcols)[201] = scr_state.edcols;
inline constexpr int16_t& wrapon = scr_state.wrapon;
inline constexpr char (&promptbuf)[200] = scr_state.promptbuf;
inline constexpr int32_t& pendline = scr_state.pendline;
inline constexpr int16_t& pendrow = scr_state.pendrow;
inline constexpr int16_t& pendcount = scr_state.pendcount;
inline constexpr int16_t& lazyfill = scr_state.lazyfill;
inline constexpr int32_t& lastline = scr_state.lastline;
inline constexpr int16_t& lastcol = scr_state.lastcol;
inline constexpr int16_t& statdirty = scr_state.statdirty;
inline constexpr int16_t& promptdirty = scr_state.promptdirty;
inline constexpr int16_t& namedirty = scr_state.namedirty;
inline constexpr int16_t& statheld = scr_state.statheld;
// What the status row shows of the buffer: its current line and the file
// name, pointed at by install_hooks (the buffer lives above this layer).
// Unset, the row shows line 0 and no file.
extern const int32_t* stat_line;
extern const char* stat_name;

// --- video primitives ---
void vgoto(int col, int row);
void vputc(int c);
void vputch(int cp, int width);
void vclear();
void vclrline();
void vclreol();
void vdelline();
void vinsline();
void vbell();  // a key refused, heard

// --- the cursor's row scrolled sideways ---
// A line wider than the window scrolls sideways on the cursor's row alone:
// siderow (0: none) shows the text's columns from sideshift on, with "<" in
// its first column when sideshift > 0 and ">" in the one before the last
// when sidecut says more follows. Columns (scrcol, edcols) stay the text's;
// vgoto and the writes on that row take the shift into account.
inline constexpr int16_t& siderow = scr_state.siderow;
inline constexpr int16_t& sideshift = scr_state.sideshift;
inline constexpr int16_t& sidecut = scr_state.sidecut;
void side_marks();  // draws the row's marks
void side_drop();   // no row scrolled: its row is drawn anew by the caller
// The row to show scrolled: a row scrolled before, when another, is drawn
// again from where it starts, as the text it showed, unmarked.
void side_set(int row, int shift, int cut);
// The column outcols and outstr clip at on the cursor's row.
int outclip();
// --- output ---
void outdev(int mode);
void outraw(int c);
void prnputc(int c);
int chwidth(int c, int col);
void outch(int c, int col);
// The character at s (n bytes there) at column col: its bytes used, and in
// *cols the columns it took.
int outchar(const char* s, int n, int col, int* cols);
void outstr(const char* text, int start);
void outnl();
void settab(int n);
void colmap(const char* text, int first, int end);
void outcols(const char* text, int first, int end);
void scrinit();

// --- characters (screen/chars.cpp) ---
// The locale's flag (system's sys_utf8), pointed at by install_hooks;
// unset, every byte is a character.
extern const int16_t* chr_utf8;
inline bool chutf8() { return chr_utf8 != nullptr && *chr_utf8 != 0; }
// The bytes of the character at s (n > 0 of them there), with its code
// point in *cp, or -1 for a byte that starts no UTF-8 sequence (a character
// of one byte, shown as one placeholder cell). Outside a UTF-8 locale: 1 and
// the byte.
int chdecode(const char* s, int n, int* cp);
// Cells a character beyond ASCII takes: 2 wide, 0 a combining mark, 1 the
// rest (the placeholder too).
int chcells(int cp);
// Where the character that ends at pos starts.
int chprev(const char* s, int pos);
// A character and the combining marks after it go together: where the next
// one starts after pos (n: the text's length), and where the one before pos
// starts. The cursor rests only there.
int chnext(const char* s, int pos, int n);
int chback(const char* s, int pos);
// 1 for a letter: A to Z either case, or one beyond ASCII in a UTF-8 locale.
int chletter(const char* s, int n);

void putdec(int value, int width);  // at the cursor, blank-padded to width

// --- status row ---
void statinit();
void statall();
void namechg();
void holdstat(int value);
void setprompt(const char* text);
int promptend();
void statupd();
void statline(int column);
void putmsg(const char* first, const char* second);
// The screen laid out anew (a resize) while a key is awaited: row 0 brought
// up to date and, as before the resize, the message that waits for the key
// (putmsg, until the prompt is drawn again) or the field being typed
// (statfield). The cursor ends where that leaves it.
void statlaid();
// Draws the field being typed again, set by whoever reads one while it does
// (getcmnd); null otherwise.
extern void (*statfield)();
// A word after a command that succeeded: shown in the prompt field, after the
// prompt, until the key wait takes the next key (dropnotice). No key is
// needed to acknowledge it.
void setnotice(const char* text);
void dropnotice();
const char* notice();

}  // namespace quen
