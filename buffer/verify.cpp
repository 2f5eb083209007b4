// Checks of the work file as outside input: one record's shape, and a whole
// file against the counts that describe it, before any of it is trusted.
#include <cstdint>

#include "buffer/block.h"
#include "buffer/buffer.h"
#include "system/system.h"

namespace quen {

// A record that no run could have written must be refused before its lines
// are read or its links followed.
bool record_sound(const uint8_t* b, int16_t d, int16_t last) {
  const int n = blk_lines(b);
  if (n < 0 || n > TEXT_AREA / 2) return false;
  int prev = 0;
  for (int i = 0; i < n; i++) {
    const int t = blk_total(b, i);
    if (t < prev) return false;
    prev = t;
  }
  if (blk_avail(b) < 0) return false;
  // A link to the block itself would make a walk over empty blocks endless.
  const int back = blk_back(b), next = blk_next(b);
  if (back < -1 || back > last || back == d) return false;
  if (next < -1 || next > last || next == d) return false;
  return true;
}

namespace {

// Every block number a 16-bit field can name.
constexpr int ALL_BLOCKS = 32768;
// Records per read: the file is read once, in order, in runs of these.
constexpr int RUN = 32;

enum : uint8_t { SOUND = 1, EMPTY = 2, SEEN = 4 };

// What the walk needs of each record, gathered by the one pass of reads:
// the links are then followed in memory, in whatever order they lead.
int16_t next_of[ALL_BLOCKS];
int16_t back_of[ALL_BLOCKS];
int16_t lines_of[ALL_BLOCKS];
uint8_t flags[ALL_BLOCKS];
uint8_t run[RUN * BLOCK_SIZE];

}  // namespace

int chain_sound(int16_t fd, int t, int md, int ml, int fr) {
  if (md < 0 || md >= ALL_BLOCKS || t < 0 || t > md || ml < 0) return 0;
  if (fr != -1 && (fr < 1 || fr > md)) return 0;
  for (int d = 0; d <= md; d += RUN) {
    const int n = md + 1 - d < RUN ? md + 1 - d : RUN;
    const int got = sysreadat(fd, static_cast<int16_t>(d), run, n);
    if (got < 0) return -1;
    // A record the counts name but the file lacks.
    if (got < n * BLOCK_SIZE) return 0;
    for (int i = 0; i < n; i++) {
      const uint8_t* b = run + static_cast<ptrdiff_t>(i) * BLOCK_SIZE;
      const int e = d + i;
      next_of[e] = blk_next(b);
      back_of[e] = blk_back(b);
      lines_of[e] = blk_lines(b);
      const bool sound = record_sound(b, static_cast<int16_t>(e), static_cast<int16_t>(md));
      flags[e] = static_cast<uint8_t>((sound ? SOUND : 0) | (lines_of[e] == 0 ? EMPTY : 0));
    }
  }
  // The chain from block 0, each block once, linked back to the one before.
  // Only block 0 may hold no lines: an empty text, or the merge after a
  // deletion at the front stopped by a disk error.
  long lines = 0;
  int prev = -1;
  for (int d = 0; d != -1; d = next_of[d]) {
    if (d < 0 || d > md) return 0;
    if ((flags[d] & (SOUND | SEEN)) != SOUND || back_of[d] != prev) return 0;
    if ((flags[d] & EMPTY) != 0 && d != 0) return 0;
    flags[d] |= SEEN;
    lines += lines_of[d];
    prev = d;
  }
  if (prev != t || lines != ml) return 0;
  // The free list: blocks outside the chain, each once, never block 0. A
  // run of blocks freed together keeps its line counts but in the last one.
  for (int d = fr; d != -1; d = next_of[d]) {
    if (d < 1 || d > md) return 0;
    if ((flags[d] & (SOUND | SEEN)) != SOUND) return 0;
    flags[d] |= SEEN;
  }
  return 1;
}

}  // namespace quen
