// What the editor's files share among themselves: the rows still to be drawn
// and the hidden rest of a line too long for the edit line.
#pragma once

#include <cstdint>

#include "editor/editor.h"

namespace quen {

// Where the edit line stops holding the stored line: -1 when it holds all
// of it, else the index in the stored line at which the part not in the
// edit line begins (the line was longer than the edit line when loaded).
inline constexpr int16_t& edtailat = ed_state.edtailat;

// Builds, in a scratch of its own, n characters of head followed by the part
// of the current stored line from edtailat on, at most MAX_STORED characters
// in all. Returns the scratch; *len receives the length, *cut 1 when the
// rest had to be cut to fit (the caller says so).
const char* ed_withtail(const char* head, int16_t n, int16_t* len, int* cut);

// The pending rows follow the screen when it scrolls. Each takes the first
// row affected and how much the line numbers shown below have changed.
void pend_up(int from, int dline);     // rows from..last moved up a row (from lost)
void pend_down(int from, int dline);   // rows from..last moved down a row (last lost)
void pend_renum(int from, int dline);  // rows from..last kept, their lines renumbered

// Blank or tab: what separates words.
inline bool edblank(int c) { return c == ' ' || c == '\t'; }
// Letter A to Z, either case: the word-start rule of kill and in-line search.
inline bool edletter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace quen
