// The block layout, read and written as little-endian 16-bit words:
//   0 back, 2 next, 4 lines, 6..1023 text area; entry i of the line table
//   (the total of line i) at byte 1022 - 2*i.
// Internal to the buffer (and its tests and dumps).
#pragma once

#include <cstddef>
#include <cstdint>

#include "buffer/buffer.h"
#include "tracing/trace.h"

namespace quen {

inline int16_t get16(const uint8_t* p) {
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}
inline void put16(uint8_t* p, int v) {
  p[0] = static_cast<uint8_t>(v & 0xff);
  p[1] = static_cast<uint8_t>((v >> 8) & 0xff);
}

inline int16_t blk_back(const uint8_t* b) { return get16(b + 0); }
inline int16_t blk_next(const uint8_t* b) { return get16(b + 2); }
inline int16_t blk_lines(const uint8_t* b) { return get16(b + 4); }
inline void set_back(uint8_t* b, int v) { put16(b + 0, v); }
inline void set_next(uint8_t* b, int v) { put16(b + 2, v); }
inline void set_lines(uint8_t* b, int v) { put16(b + 4, v); }
inline uint8_t* blk_text(uint8_t* b) { return b + 6; }
inline const uint8_t* blk_text(const uint8_t* b) { return b + 6; }
inline int16_t blk_total(const uint8_t* b, int i) {
  return get16(b + (1022 - 2 * static_cast<ptrdiff_t>(i)));
}
inline void set_total(uint8_t* b, int i, int v) {
  put16(b + (1022 - 2 * static_cast<ptrdiff_t>(i)), v);
}
// Where line i starts in the text area.
inline int16_t blk_offset(const uint8_t* b, int i) { return i == 0 ? 0 : blk_total(b, i - 1); }
inline int16_t blk_avail(const uint8_t* b) {
  int n = blk_lines(b);
  return static_cast<int16_t>(n == 0 ? TEXT_AREA : TEXT_AREA - blk_total(b, n - 1) - 2 * n);
}

// The same on a slot.
inline int16_t s_backlink(const slot* s) { return blk_back(s->image); }
inline int16_t s_nextlink(const slot* s) { return blk_next(s->image); }
inline int16_t s_lines(const slot* s) { return blk_lines(s->image); }
inline int16_t s_total(const slot* s, int i) { return blk_total(s->image, i); }
inline int16_t s_avail(const slot* s) { return blk_avail(s->image); }
// Calls of swap_in and swap_new, and of swap_new alone (a block not
// resident, or a new one): a line step repeated without its calls is valid
// only while no slot moved in the recency order since the step it repeats.
extern long swap_calls, swap_new_calls;
// The blocks of the last SWAP_RECENT calls: call c's at c % SWAP_RECENT.
constexpr int SWAP_RECENT = 4;
extern int16_t swap_recent[SWAP_RECENT];
// Whether the last n calls were of these blocks, in this order.
inline bool swapped_last(const int16_t* d, int n) {
  if (swap_calls < n) return false;
  for (int i = 0; i < n; i++)
    if (swap_recent[(swap_calls - (n - 1 - i)) % SWAP_RECENT] != d[i]) return false;
  return true;
}

// Makes a hole of n bytes at text offset p of line index k of the block
// (the line k and those after it move up), stores the text there and gives
// it a line-table entry. The caller has checked that it fits.
void store_line(uint8_t* b, int k, const char* text, int n);

inline void dirty(slot* s) {
  s->status = S_DIRTY;
  buf_gen++;
}

// buf_display's hold_fill, 1 (never held) while it is unset.
int16_t hold_fill(int16_t on);

}  // namespace quen
