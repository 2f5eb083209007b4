// The screen editor: the edit line (a copy of the current line), the window
// of screen rows 1..24 over the buffer with its lazy fill, cursor motion and
// the line-editing operations.
#pragma once

#include <cstdint>

#include "screen/screen.h"

namespace quen {

constexpr int EDMAX = 200;  // the edit line's capacity
constexpr const char* EOF_MARK = "---------------- End of file. ----------------";

// --- state ---
// What a run of the program changes, as a new run finds it; its parts keep
// their names below as references, which cost nothing over plain globals.
struct EditorState {
  // The edit line.
  char edbuf[EDMAX + 1] = {};
  int16_t edlen = 0, edpos = 0, eddirty = 0;
  // The line the edit line belongs to, where edrepl writes it: set when a
  // line is loaded and kept when the edit line moves to a line of its own.
  // The buffer's position may be elsewhere when a disk error interrupts an
  // operation; this is what the edit line's text is owed to.
  int32_t edline = 1;
  // Where the edit line stops holding the stored line (editor/internal.h).
  int16_t edtailat = -1;
  // The window: the line on row 1; -1: invalid, the next edgo redraws all.
  int32_t edtop = -1;
};
extern EditorState ed_state;
// The state as a new run finds it.
void editor_reset();

// --- the edit line ---
inline constexpr char (&edbuf)[EDMAX + 1] = ed_state.edbuf;
inline constexpr int16_t& edlen = ed_state.edlen;
inline constexpr int16_t& edpos = ed_state.edpos;
inline constexpr int16_t& eddirty = ed_state.eddirty;
inline constexpr int32_t& edline = ed_state.edline;

// --- the window and its pending fill ---
inline constexpr int32_t& edtop = ed_state.edtop;
// The pending fill (pendline, pendrow, pendcount, lazyfill) is kept in the
// screen layer, where the key wait and the buffer's error paths reach it.

// --- edit line ---
void edgetln();
void edrepl();
void edabt();
void edzap();
void edclr();
void edadj();
void edredraw();
// The cursor's row scrolled sideways so that the cursor (scrcol) shows, with
// a mark at a cut edge; a row scrolled before is drawn plain again.
void edview();
int16_t edscan(int16_t column);
// After a disk error: writes a changed edit line back to its own line, then
// rebuilds the window around that line, every row of it. When the disk
// fails again the error leaves through here too and the edit line stays
// changed.
void edrecover();
// Keeps the text, with a changed edit line, for a crash; what Ctrl-X
// restores is unchanged. The result is bufcheckpoint's.
int edcheckpoint();
// When the disk has failed every recovery: without a read or a write, makes
// the edit line, the buffer's current line and the window agree. A changed
// edit line stays as it is, to be written back at the first step away; an
// unchanged one takes the buffer's current line, whose block is in memory.
// The window then shows that row; the others are blank, and left to the
// key wait to draw when pend is 1.
void edsettle(int pend);
// The screen laid out for a new size: the status row whole, the window from
// the same top line where the current line still fits on it (else with the
// current line on the bottom row), the edit line as it is; the cursor back on
// its row, or on the status row where a field is being typed.
void edresize();

// --- window ---
void ed_sup(int32_t top);
void ed_sdn(int32_t top);
void ed_ind();
void ed_inu();
void ed_del();
void edfill(int32_t line, int16_t row, int16_t count);
void edshowln(int32_t n);
void setpend(int32_t line, int16_t row, int16_t count);
void edfinish();

// --- cursor motion ---
void edbegin();
void edend();
void edleft();
void edright();
void edbword();
void edfword();
void edup();
void eddn();
void edgo(int32_t n, int16_t index);

// --- line editing ---
int16_t edins(int c);
void edchng(int c);
void eddel();
void ed2del();
void edsplit();
void edjoin();
void ednewup();
void ednewdn();
void edkill(int c);
void edsrch(int c);

}  // namespace quen
