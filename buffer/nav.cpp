// The buffer's shared state and its navigation: moving the current
// position (b_line, b_slot, b_start) along the chain of blocks, and copying
// the current line out.
#include "buffer/block.h"
#include "buffer/buffer.h"
#include "system/system.h"
#include "tracing/trace.h"

namespace quen {

BufferState buf_state;
slot* slots[MAX_SLOTS];

LineOnDiskError::~LineOnDiskError() {
  if (std::uncaught_exceptions() <= unwinding_ || DiskErrorJump::made == jumps_) return;
  try {
    bufgo(line_);
  } catch (const DiskErrorJump&) {
    // Said already; the error that unwinds goes on to the recovery point.
  }
}

void buf_clr() {
  TICK("buf_clr");
  for (int i = 0; i < nslots; i++) {
    slot* s = slots[i];
    set_back(s->image, -1);
    set_next(s->image, -1);
    set_lines(s->image, 0);
    s->status = S_FREE;
    s->diskp = -1;
  }
  lru_reset();
  free_stale = 0;
}

namespace {

// A swap-in that fails part-way through a walk leaves (b_slot, b_start) on
// the last block reached, a consistent pair; b_line still names the target.
// Bring b_line into that block so the position is valid at the recovery
// point. The text is untouched.
void settle_line() {
  if (b_slot == nullptr) return;
  int lines = s_lines(b_slot);
  int k = b_line - b_start;
  bool last = s_nextlink(b_slot) == -1;
  if (k < 0 || k > lines || (k == lines && !last)) b_line = b_start;
}

}  // namespace

void bufgo(int32_t n) {
  if (TRACEPB("bufgo")) {
    wd_args(n);
  }
  int32_t o = b_line;
  b_line = n < maxline + 1 ? n : maxline + 1;
  if (b_line < 1) b_line = 1;
  int d = b_line - o;
  try {
    if (d == 1) {
      buf_gofw();
    } else if (d == -1) {
      buf_gobk();
    } else if (d > 1) {
      if (o + (maxline - o) / 2 < b_line) {
        // The far half: walk back from the last block instead.
        slot* s = swap_in(tail);
        b_slot = s;
        b_start = maxline + 1 - s_lines(s);
        buf_gobk();
      } else {
        buf_gofw();
      }
    } else if (d < -1) {
      if (o / 2 > b_line) {
        slot* s = swap_in(head);
        // Block 0 is empty ahead of the others when a disk error stopped the
        // merge after a deletion; line 1 is in the next block. Taken before
        // the position moves, so that a failed swap leaves it where it was.
        if (s_lines(s) == 0 && s_nextlink(s) != -1) s = swap_in(s_nextlink(s));
        b_slot = s;
        b_start = 1;
        buf_gofw();
      } else {
        buf_gobk();
      }
    }
  } catch (const DiskErrorJump&) {
    settle_line();
    throw;
  }
  wd_exits("bufgo");
}

void bufdn() {
  TICKB("bufdn");
  if (b_line <= maxline) {
    b_line++;
    buf_gofw();
  }
  wd_exits("bufdn");
}

void bufup() {
  TICKB("bufup");
  if (b_line != 1) {
    b_line--;
    buf_gobk();
  }
  wd_exits("bufup");
}

void buf_gofw() {
  if (TRACEPB("buf_gofw")) {
    wd_print("b_start: ", b_start, ", b_line: ", b_line, "\n");
  }
  if (b_line > maxline) {
    wd_exits("buf_gofw");
    return;
  }
  if (b_slot == nullptr || b_start < 1 || b_start > maxline || b_line < 1 || b_line > maxline + 1)
    cant_happen("buf_gofw 1");
  try {
    while (b_start + s_lines(b_slot) <= b_line) {
      int32_t start = b_start + s_lines(b_slot);
      int16_t next = s_nextlink(b_slot);
      if (next == -1 || start > maxline) cant_happen("buf_gofw 2");
      // "buf_bofw" and "buf_bobk" (below) look like typos of buf_gofw and
      // buf_gobk but are the block steps' own trace points, named so on
      // purpose: ++buf_bo* turns on the steps alone.
      if (TRACEP("buf_bofw")) {
        wd_print("***** go forward to block ", next, "\n");
      }
      // Commit the step only once the block is in: a failed swap-in then
      // leaves the position on the block before.
      slot* s = swap_in(next);
      b_slot = s;
      b_start = start;
    }
  } catch (const DiskErrorJump&) {
    settle_line();
    throw;
  }
  wd_exits("buf_gofw");
}

void buf_gobk() {
  if (TRACEPB("buf_gobk")) {
    wd_print("b_start: ", b_start, ", b_line: ", b_line, "\n");
  }
  if (b_slot == nullptr || b_start < 1 || b_start > maxline || b_line < 1 || b_line > maxline + 1)
    cant_happen("buf_gobk 1");
  try {
    while (b_start > b_line) {
      int16_t back = s_backlink(b_slot);
      if (back == -1) cant_happen("buf_gobk 2");
      if (TRACEP("buf_bobk")) {
        wd_print("***** go back to block ", back, "\n");
      }
      slot* s = swap_in(back);
      int32_t start = b_start - s_lines(s);
      b_slot = s;
      b_start = start;
      if (b_start <= 0) cant_happen("buf_gobk 3");
    }
  } catch (const DiskErrorJump&) {
    settle_line();
    throw;
  }
  wd_exits("buf_gobk");
}

int16_t bufgetln(char* buf, int16_t size) {
  if (TRACEPB("bufgetln")) {
    wd_args(wd_addr(buf), size);
  }
  int len = 0;
  if (b_line <= maxline) {
    int k = b_line - b_start;
    // A table entry past the block's lines holds no line, only what an
    // earlier one left: its ends could lie anywhere.
    if (k < 0 || k >= s_lines(b_slot)) cant_happen("bufgetln");
    len = s_total(b_slot, k) - blk_offset(b_slot->image, k);
  }
  // A size of 0 leaves no room even for the newline: store nothing then.
  if (size >= 1) {
    int m = len < size - 1 ? len : size - 1;
    if (m > 0)
      sysmove(blk_text(b_slot->image) + blk_offset(b_slot->image, b_line - b_start), buf, m);
    buf[m > 0 ? m : 0] = '\n';
  }
  return static_cast<int16_t>(wd_rint("bufgetln", len));
}

}  // namespace quen
