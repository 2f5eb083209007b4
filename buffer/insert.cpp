// Putting lines into the buffer: insertion before the current line,
// replacement of it, and the block management that makes room (splitting)
// and keeps blocks dense (merging neighbours).
//
// A swap may fail with a disk error and abandon the operation where it
// stands, so every operation here obtains the slots it needs before it
// changes anything, and a structural step (a split, a merge) either happens
// whole or not at all. Splits never change the text, so an interrupted
// insertion leaves the text as it was.
#include "buffer/block.h"
#include "buffer/buffer.h"
#include "system/system.h"
#include "tracing/trace.h"

namespace quen {

int16_t buf_maxblocks = MAX_BLOCKS;

int32_t buf_maxlines = MAX_LINES;

int bufroom(int n) {
  if (TRACEPB("bufroom")) {
    wd_args(n);
  }
  if (maxline + n <= buf_maxlines) return wd_rint("bufroom", 1);
  error("Too many lines.");
  return wd_rint("bufroom", 0);
}

void store_line(uint8_t* b, int k, const char* text, int n) {
  int c = blk_lines(b);
  uint8_t* t = blk_text(b);
  if (c == 0) {
    if (n > 0) sysmove(text, t, n);
    set_total(b, 0, n);
  } else if (k >= c) {
    int end = blk_total(b, c - 1);
    if (n > 0) sysmove(text, t + end, n);
    set_total(b, c, end + n);
  } else {
    int p = blk_offset(b, k);
    int end = blk_total(b, c - 1);
    if (n > 0) {
      sysmove(t + p, t + p + n, end - p);
      sysmove(text, t + p, n);
    }
    for (int i = c; i > k; i--) set_total(b, i, blk_total(b, i - 1) + n);
    set_total(b, k, p + n);
  }
  set_lines(b, c + 1);
}

namespace {

// How store_line will put line index k into a block of c lines.
void trace_store(int k, int c) {
  if (!TRACEP("bufins")) return;
  if (c == 0) {
    wd_puts("***** copy line to empty block\n");
  } else if (k >= c) {
    wd_puts("***** copy line to end of block\n");
  } else {
    wd_puts("***** make a hole at current line with sysmove\n");
  }
}

}  // namespace

void bufins(const char* text, int16_t n) {
  if (TRACEPB("bufins")) {
    wd_print("(", wd_addr(text), ", ", n, ") block: ", b_slot != nullptr ? b_slot->diskp : -1,
             ", line: ", b_line, "\n");
  }
  if (n > TEXT_AREA || n < 0) cant_happen("bufins 1");
  // Refuse before anything changes. Callers check
  // bufroom first; this is the last guard.
  if (maxline >= buf_maxlines) {
    error("Too many lines.");
    throw DiskErrorJump{};
  }
  if (s_avail(b_slot) < n + 2) {
    if (TRACEP("bufins")) wd_puts("***** splitting block\n");
    if (TRACE("v")) trace_globals();
    slot* s = split_block();
    if (s_avail(b_slot) < n + 2) {
      // The lines before the current one fill the block: go on in the new one.
      b_start = b_start + s_lines(b_slot);
      b_slot = s;
      if (s_avail(b_slot) < n + 2) {
        if (TRACEP("bufins")) wd_puts("***** splitting block again\n");
        if (TRACE("v")) trace_globals();
        split_block();
      }
    }
  }
  if (s_avail(b_slot) < n + 2) cant_happen("bufins 2");
  dirty(b_slot);
  int k = b_line - b_start;
  trace_store(k, s_lines(b_slot));
  store_line(b_slot->image, k, text, n);
  if (n != 0 || b_line < maxline) b_cflag = 1;
  maxline++;
  if (TRACEP("bufins")) wd_puts("***** combine at end of insert\n");
  if (TRACE("v")) trace_globals();
  combine();
  check_block("bufins");
  if (TRACE("v")) buftrace();
  wd_exits("bufins");
}

void bufrepl(const char* text, int16_t n) {
  if (TRACEPB("bufrepl")) {
    wd_args(wd_addr(text), n);
  }
  const WdExits exits("bufrepl");
  if (b_line > maxline) {
    bufins(text, n);
    return;
  }
  if (n > TEXT_AREA || n < 0) cant_happen("bufins 1");
  // The line is replaced in its block in one step, never deleted first and
  // inserted after: a disk error between the two would lose it. Splits,
  // which leave the text as it is, make the room first when needed.
  int k = b_line - b_start;
  // As in bufgetln: an entry past the block's lines is no line to replace.
  if (k < 0 || k >= s_lines(b_slot)) cant_happen("bufrepl");
  int old = s_total(b_slot, k) - blk_offset(b_slot->image, k);
  if (s_avail(b_slot) + old < n) {
    if (k > 0) {
      // Split at the line: it becomes the first line of the new block.
      slot* s = split_block();
      b_start = b_start + s_lines(b_slot);
      b_slot = s;
    }
    if (s_avail(b_slot) + old < n) {
      // Split after the line, so that it has a block of its own. The split
      // point is the position; step onto the next line for it and back.
      b_line++;
      try {
        split_block();
      } catch (const DiskErrorJump&) {
        b_line--;
        throw;
      }
      b_line--;
    }
    if (s_avail(b_slot) + old < n) cant_happen("bufins 2");
  }
  uint8_t* b = b_slot->image;
  uint8_t* t = blk_text(b);
  k = b_line - b_start;
  int c = s_lines(b_slot);
  int p = blk_offset(b, k);
  int q = blk_total(b, k);
  int end = blk_total(b, c - 1);
  int delta = n - old;
  dirty(b_slot);
  if (delta != 0 && end > q) sysmove(t + q, t + q + delta, end - q);
  if (n > 0) sysmove(text, t + p, n);
  for (int i = k; i < c; i++) set_total(b, i, blk_total(b, i) + delta);
  b_cflag = 1;
  combine();
  check_block("bufrepl");
}

slot* split_block() {
  if (TRACEPB("split_block")) wd_puts("***** create new block\n");
  slot* s = new_block();
  dirty(b_slot);
  dirty(s);
  uint8_t* cur = b_slot->image;
  int k = b_line - b_start;
  int c = blk_lines(cur);
  int keep = k < c ? k : c;
  int moved = c - keep;
  if (moved < 0) moved = 0;
  int p = 0;
  if (b_line <= maxline) {
    p = blk_offset(cur, k);
    if (TRACEP("split_block")) wd_puts("***** copy data to new block with sysmove\n");
    int end = c > 0 ? blk_total(cur, c - 1) : 0;
    if (end > p) sysmove(blk_text(cur) + p, blk_text(s->image), end - p);
  }
  for (int i = 0; i < moved; i++) set_total(s->image, i, blk_total(cur, keep + i) - p);
  set_lines(s->image, moved);
  set_lines(cur, keep);
  if (b_slot->diskp == tail) tail = s->diskp;
  return static_cast<slot*>(wd_rptr("split_block", s));
}

slot* new_block() {
  TICKB("new_block");
  int16_t next = s_nextlink(b_slot);
  if (free == -1 && max_diskp >= buf_maxblocks) {
    error("Too many blocks.");
    throw DiskErrorJump{JUMP_BLOCKS};
  }
  // Both slots first: the block after the current one (its back pointer
  // changes), then the new block's, whose swap is the last so that nothing
  // is taken or allocated when either fails.
  slot* after = nullptr;
  if (next != -1) {
    if (TRACEP("new_block")) wd_puts("***** swap in to adjust back ptr in next block\n");
    after = swap_in(next);
  }
  int16_t d;
  slot* s;
  if (free != -1) {
    if (TRACEP("new_block")) wd_puts("***** get new block from free list\n");
    d = free;
    s = swap_in(d);
    free = s_nextlink(s);
  } else {
    if (TRACEP("new_block")) wd_puts("***** allocate brand new block \n");
    d = static_cast<int16_t>(max_diskp + 1);
    s = swap_new(d);
    max_diskp = d;
  }
  set_next(s->image, next);
  set_back(s->image, b_slot->diskp);
  set_next(b_slot->image, d);
  dirty(b_slot);
  if (after != nullptr) {
    set_back(after->image, d);
    dirty(after);
  }
  set_lines(s->image, 0);
  dirty(s);
  return static_cast<slot*>(wd_rptr("new_block", s));
}

void free_block(slot* s) {
  if (TRACEPB("free_block")) {
    wd_args(wd_addr(s));
  }
  set_next(s->image, free);
  free = s->diskp;
  set_lines(s->image, 0);
  dirty(s);
  wd_exits("free_block");
}

void combine() {
  TICKB("combine");
  combine1(s_backlink(b_slot), b_slot->diskp);
  combine1(b_slot->diskp, s_nextlink(b_slot));
  wd_exits("combine");
}

void combine1(int16_t b1, int16_t b2) {
  if (TRACEPB("combine1")) {
    wd_args(b1, b2);
  }
  const WdExits exits("combine1");
  if (b1 == -1 || b2 == -1) return;
  if (TRACEP("combine1")) wd_puts("***** swap in two blocks...\n");
  slot* s1 = swap_in(b1);
  slot* s2 = swap_in(b2);
  if (s_nextlink(s1) != b2 || s_backlink(s2) != b1) cant_happen("combine 1");
  if (s_avail(s1) + s_avail(s2) < TEXT_AREA) return;
  int c1 = s_lines(s1);
  int c2 = s_lines(s2);
  if (c2 <= 0) cant_happen("combine");
  int16_t after_no = s_nextlink(s2);
  // The block after b2 is the third slot the merge needs (its back pointer
  // moves to b1): bring it in before anything changes.
  slot* after = nullptr;
  if (after_no != -1) {
    if (TRACEP("combine1")) wd_puts("***** swap in next block.  Adjust back ptr\n");
    after = swap_in(after_no);
  }
  if (TRACEP("combine1")) {
    wd_print("***** copy buffer ", b1, " to end of buffer ", b2, "with sysmove\n");
  }
  int p = c1 == 0 ? 0 : s_total(s1, c1 - 1);
  int bytes = s_total(s2, c2 - 1);
  if (bytes > 0) sysmove(blk_text(s2->image), blk_text(s1->image) + p, bytes);
  for (int i = 0; i < c2; i++) set_total(s1->image, c1 + i, s_total(s2, i) + p);
  dirty(s1);
  dirty(s2);
  if (after != nullptr) {
    set_back(after->image, b1);
    dirty(after);
  }
  if (b_slot == s2) {
    b_slot = s1;
    b_start = b_start - c1;
  }
  set_lines(s1->image, c1 + c2);
  set_next(s1->image, after_no);
  if (b2 == tail) tail = b1;
  free_block(s2);
  check_block("combine");
}

}  // namespace quen
