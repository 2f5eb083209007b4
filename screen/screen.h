// The screen: video primitives over the platform, text output with the
// display rules for tabs and control characters, and the status row.
#pragma once

#include <cstdint>

namespace quen {

// --- state ---
extern int16_t scrcol, scrrow;  // the cursor as last set by vgoto / advanced by vputc
extern int16_t tabsize;         // at least 1
extern int16_t toprinter;       // 1 while output goes to the printer hook
extern int16_t outmax;          // right clipping column: 79 screen, 132 printer
extern int16_t edcols[201];     // column table of the edit line
extern int16_t wrapon;          // word wrap in insert mode
extern char promptbuf[200];

// The window rows still to be drawn, as the editor describes them (setpend):
// the first one's line and row, and how many are left. The key wait draws
// them one at a time while no key is there; lazyfill 0 holds that (a disk
// error, a broken buffer), 1 lets it go on.
extern int16_t pendline, pendrow, pendcount;
extern int16_t lazyfill;
extern int16_t lastline, lastcol, statdirty, promptdirty, namedirty, statheld;
// What the status row shows of the buffer: its current line and the file
// name, pointed at by install_hooks (the buffer lives above this layer).
// Unset, the row shows line 0 and no file.
extern const int16_t* stat_line;
extern const char* stat_name;

// --- video primitives ---
void vgoto(int col, int row);
void vputc(int c);
void vclear();
void vclrline();
void vclreol();
void vdelline();
void vinsline();

// --- output ---
void outdev(int mode);
void outraw(int c);
void prnputc(int c);
int chwidth(int c, int col);
void outch(int c, int col);
void outstr(const char* text, int start);
void outnl();
void settab(int n);
void colmap(const char* text, int first, int end);
void outcols(const char* text, int first, int end);
void scrinit();

int itoc(int value, char* buf, int size);  // digits written (cut to size - 1)
void putdec(int value, int width);         // at the cursor, blank-padded to width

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
// A word after a command that succeeded: shown in the prompt field, after the
// prompt, until the key wait takes the next key (dropnotice). No key is
// needed to acknowledge it.
void setnotice(const char* text);
void dropnotice();
const char* notice();

}  // namespace quen
