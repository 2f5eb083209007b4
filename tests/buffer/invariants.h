// A full consistency check of the line buffer, for tests: the chain both
// ways, the line counts, the free list, slot ownership, the recency ranks
// and the current position. Blocks that are not resident are read from the
// work file (pread on data_fd), so the check disturbs neither the slots nor
// their recency.
//
//   buffer_violation()       "" when consistent, else the first violation
//   expect_buffer_consistent()  the same as a GoogleTest expectation
//   buffer_text()            the lines in chain order (for comparing with a model)
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "buffer/block.h"
#include "buffer/buffer.h"

namespace quen::test {

namespace inv_detail {

inline std::string fmt(const char* f, long a = 0, long b = 0, long c = 0) {
  char buf[200];
  std::snprintf(buf, sizeof buf, f, a, b, c);
  return buf;
}

inline slot* resident(int d) {
  for (int i = 0; i < nslots; i++)
    if (slots[i] != nullptr && slots[i]->status != S_FREE && slots[i]->diskp == d) return slots[i];
  return nullptr;
}

// The record of block d in the work file; false when it cannot be read.
inline bool record(int d, uint8_t* out) {
  if (data_fd < 0) return false;
  ssize_t got = pread(data_fd, out, BLOCK_SIZE, static_cast<off_t>(d) * BLOCK_SIZE);
  return got == BLOCK_SIZE;
}

// Block d as the buffer sees it: its slot when resident, else its record.
inline std::string image(int d, uint8_t* out) {
  if (slot* s = resident(d)) {
    std::memcpy(out, s->image, BLOCK_SIZE);
    return "";
  }
  if (d > max_written)
    return fmt("block %ld is above max_written %ld and not resident", d, max_written);
  if (!record(d, out)) return fmt("block %ld is neither resident nor in the work file", d);
  return "";
}

// The shape of one block in the chain: counts, free space and line table.
inline std::string check_shape(int d, const uint8_t* b) {
  int n = blk_lines(b);
  if (n < 0 || n > TEXT_AREA / 2) return fmt("block %ld: lines %ld out of range", d, n);
  int avail = blk_avail(b);
  if (avail < 0 || avail > TEXT_AREA) return fmt("block %ld: avail %ld out of range", d, avail);
  int prev = 0;
  for (int i = 0; i < n; i++) {
    int t = blk_total(b, i);
    if (t < prev) return fmt("block %ld: total(%ld) = %ld decreases", d, i, t);
    prev = t;
  }
  if (n > 0 && prev != TEXT_AREA - avail - 2 * n) return fmt("block %ld: avail inconsistent", d);
  return "";
}

}  // namespace inv_detail

inline std::string buffer_violation() {
  using namespace inv_detail;
  if (nslots < MIN_SLOTS || nslots > MAX_SLOTS) return fmt("nslots %ld out of range", nslots);

  // Slots: addresses, statuses, ownership, recency permutation.
  std::vector<int> rank_seen(nslots, 0);
  std::vector<int> owner(max_diskp + 1, -1);
  bool bslot_found = false;
  for (int i = 0; i < nslots; i++) {
    slot* s = slots[i];
    if (s == nullptr) return fmt("slot %ld is not set", i);
    for (int j = 0; j < i; j++)
      if (slots[j] == s) return fmt("slots %ld and %ld share an address", j, i);
    if (s->lru < 0 || s->lru >= nslots) return fmt("slot %ld: lru %ld out of range", i, s->lru);
    if (rank_seen[s->lru]++) return fmt("lru rank %ld used twice", s->lru);
    if (s->status < S_FREE || s->status > S_DIRTY) return fmt("slot %ld: status %ld", i, s->status);
    if (s->status == S_FREE) {
      if (s->diskp != -1) return fmt("free slot %ld holds diskp %ld", i, s->diskp);
    } else {
      if (s->diskp < 0 || s->diskp > max_diskp)
        return fmt("slot %ld: diskp %ld outside 0..max_diskp %ld", i, s->diskp, max_diskp);
      if (owner[s->diskp] != -1)
        return fmt("block %ld is held by slots %ld and %ld", s->diskp, owner[s->diskp], i);
      owner[s->diskp] = i;
      if (s->status == S_CLEAN) {
        // A clean slot must equal its record.
        uint8_t rec[BLOCK_SIZE];
        if (s->diskp > max_written)
          return fmt("clean slot %ld holds block %ld above max_written", i, s->diskp);
        if (!record(s->diskp, rec))
          return fmt("clean slot %ld: block %ld has no record", i, s->diskp);
        if (std::memcmp(rec, s->image, BLOCK_SIZE) != 0)
          return fmt("clean slot %ld: block %ld differs from its record", i, s->diskp);
      }
    }
    if (s == b_slot) bslot_found = true;
  }
  if (!bslot_found) return "b_slot is not one of the slots";
  if (b_slot->status == S_FREE) return "b_slot is a free slot";
  // A block leaves memory only by being written, so those above max_written
  // are resident, and dirty.
  for (int d = max_written + 1; d <= max_diskp; d++) {
    slot* s = resident(d);
    if (s == nullptr) return fmt("block %ld above max_written %ld is not resident", d, max_written);
    if (s->status != S_DIRTY)
      return fmt("block %ld above max_written %ld is not dirty", d, max_written);
  }

  // The chain from head to tail, both ways, and the position within it.
  if (head != 0) return fmt("head is %ld", head);
  if (maxline < 0 || maxline > MAX_LINES) return fmt("maxline %ld out of range", maxline);
  std::vector<char> in_chain(max_diskp + 1, 0);
  uint8_t b[BLOCK_SIZE];
  int d = head, prev = -1, line = 1;
  bool pos_found = false;
  while (d != -1) {
    if (d < 0 || d > max_diskp) return fmt("chain reaches block %ld outside 0..%ld", d, max_diskp);
    if (in_chain[d]) return fmt("chain loops at block %ld", d);
    in_chain[d] = 1;
    std::string e = image(d, b);
    if (!e.empty()) return e;
    if (blk_back(b) != prev) return fmt("block %ld: back %ld, expected %ld", d, blk_back(b), prev);
    e = check_shape(d, b);
    if (!e.empty()) return e;
    int n = blk_lines(b);
    // Only block 0 may be empty: in an empty buffer, or ahead of other blocks
    // when a disk error stopped the merge that follows a deletion (the
    // position then lies beyond it, and the next merge at the front takes it).
    if (n == 0 && d != 0) return fmt("block %ld is empty", d);
    if (d == b_slot->diskp) {
      pos_found = true;
      if (b_start != line)
        return fmt("b_start %ld, but the current block starts at line %ld", b_start, line);
      int k = b_line - b_start;
      if (k < 0 || k > n)
        return fmt("b_line %ld outside the current block (start %ld, lines %ld)", b_line, b_start,
                   n);
      if (k == n && blk_next(b) != -1)
        return fmt("b_line %ld is past the end of block %ld, not the last", b_line, d);
    }
    line += n;
    prev = d;
    d = blk_next(b);
  }
  if (prev != tail) return fmt("the chain ends at block %ld, tail is %ld", prev, tail);
  if (line - 1 != maxline)
    return fmt("the blocks hold %ld lines, maxline is %ld", line - 1, maxline);
  if (!pos_found) return fmt("the current block %ld is not in the chain", b_slot->diskp);
  if (b_line < 1 || b_line > maxline + 1)
    return fmt("b_line %ld outside 1..%ld", b_line, maxline + 1);

  // The free list: outside the chain, no loop, and together with the chain
  // every block 0..max_diskp.
  std::vector<char> on_free(max_diskp + 1, 0);
  d = free;
  while (d != -1) {
    if (d <= 0 || d > max_diskp)
      return fmt("free list reaches block %ld outside 1..%ld", d, max_diskp);
    if (in_chain[d]) return fmt("block %ld is both in the chain and on the free list", d);
    if (on_free[d]) return fmt("free list loops at block %ld", d);
    on_free[d] = 1;
    std::string e = image(d, b);
    if (!e.empty()) return e;
    // Free blocks hold no lines, but for those a deletion cut short by a
    // disk error left behind or a resumed work file brought (free_stale says
    // so; the suspend empties them).
    if (blk_lines(b) != 0 && free_stale == 0)
      return fmt("free block %ld holds %ld lines", d, blk_lines(b));
    d = blk_next(b);
  }
  for (int i = 0; i <= max_diskp; i++)
    if (!in_chain[i] && !on_free[i])
      return fmt("block %ld is neither in the chain nor on the free list", i);
  return "";
}

inline void expect_buffer_consistent() {
  std::string v = buffer_violation();
  EXPECT_EQ(v, "") << "buffer inconsistent";
}

// The text in chain order, read without disturbing the slots. Empty when the
// chain cannot be read.
inline std::vector<std::string> buffer_text() {
  std::vector<std::string> out;
  uint8_t b[BLOCK_SIZE];
  int d = head, guard = 0;
  while (d >= 0 && d <= max_diskp && guard++ <= max_diskp) {
    if (!inv_detail::image(d, b).empty()) break;
    int n = blk_lines(b);
    if (n < 0 || n > TEXT_AREA / 2) break;
    for (int i = 0; i < n; i++) {
      int off = blk_offset(b, i), len = blk_total(b, i) - off;
      if (off < 0 || len < 0 || off + len > TEXT_AREA) break;
      out.emplace_back(reinterpret_cast<const char*>(blk_text(b)) + off, len);
    }
    d = blk_next(b);
  }
  return out;
}

}  // namespace quen::test
