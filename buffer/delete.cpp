// Taking lines out of the buffer: the deletion engine works block by block
// and unlinks every block it empties (but block 0) onto the free list.
//
// A disk error may interrupt any swap. Each step obtains its slots before it
// changes anything, and a deletion that reaches beyond the next block is
// planned first and then done in one pass over at most four resident blocks,
// so the text is either as it was or as it should be afterwards.
#include "buffer/block.h"
#include "buffer/buffer.h"
#include "system/system.h"
#include "tracing/trace.h"

namespace quen {

namespace {

// Removes lines 0..j-1 of a block, moving the rest down.
void drop_front(uint8_t* b, int j) {
  int c = blk_lines(b);
  if (j <= 0) return;
  int q = blk_total(b, j - 1);
  int end = blk_total(b, c - 1);
  if (end > q) sysmove(blk_text(b) + q, blk_text(b), end - q);
  for (int i = 0; i < c - j; i++) set_total(b, i, blk_total(b, i + j) - q);
  set_lines(b, c - j);
}

// Deletes n lines from the current line on when they reach beyond the next
// block. A read-only walk finds the end of the range first; then the blocks
// whose fields change (the block before the range, the last block wholly
// deleted, the block where the range ends) are brought in, and only then is
// anything changed. The wholly deleted blocks go to the free list as one run
// through their own next fields, so those in between need not be resident.
void del_span(int32_t n) {
  if (TRACEPB("del_span")) {
    wd_args(n);
  }
  slot* a = b_slot;
  int16_t an = a->diskp;
  int k = b_line - b_start;
  int ca = s_lines(a);
  int left = n - (ca - k);  // lines still to delete after those of a
  int deleted = ca - k;
  // The run of wholly deleted blocks after a: first..last (-1: none).
  int16_t first = -1, last = -1;
  int16_t z = s_nextlink(a);  // the block where the range ends, -1: the text ends
  int j = 0;                  // lines deleted at the front of z
  while (left > 0 && z != -1) {
    slot* s = swap_in(z);
    do_lru(a);  // the walk must not age the current block out
    int c = s_lines(s);
    if (left >= c) {
      if (first == -1) first = z;
      last = z;
      left -= c;
      deleted += c;
      z = s_nextlink(s);
    } else {
      j = left;
      deleted += left;
      left = 0;
    }
  }
  // Block a goes too when the range starts at its first line, except block 0.
  bool a_goes = k == 0 && an != 0;
  if (a_goes) {
    first = an;
    if (last == -1) last = an;
  }
  int16_t pn = a_goes ? s_backlink(a) : an;  // the block before the range
  if (pn == -1) cant_happen("del_bl");
  // Everything the change touches, before anything changes.
  slot* p = a_goes ? swap_in(pn) : a;
  slot* l = last == -1 ? nullptr : last == an ? a : swap_in(last);
  slot* zs = z == -1 ? nullptr : swap_in(z);

  if (!a_goes) {
    set_lines(a->image, k);
    dirty(a);
  }
  set_next(p->image, z);
  dirty(p);
  if (l != nullptr) {
    set_next(l->image, free);
    set_lines(l->image, 0);
    dirty(l);
    free = first;
  }
  if (a_goes) {
    set_lines(a->image, 0);
    dirty(a);
  }
  if (zs != nullptr) {
    set_back(zs->image, pn);
    drop_front(zs->image, j);
    dirty(zs);
    b_slot = zs;
    b_start = b_line;
  } else {
    tail = pn;
    if (a_goes) {
      b_slot = p;
      b_start = b_start - s_lines(p);
    }
  }
  maxline = maxline - deleted;
  b_cflag = 1;
  // The text is whole now. The blocks inside the freed run still carry their
  // old line counts, and a free block is stored with none: each is emptied
  // too. Should a disk error stop this, the suspend empties the rest.
  const int16_t stale_before = free_stale;
  free_stale = 1;
  empty_blocks(first, last);
  free_stale = stale_before;
  wd_exits("del_span");
}

}  // namespace

void buf_d(int32_t n) {
  if (TRACEPB("buf_d")) {
    wd_args(n);
  }
  if (n > 0 && b_line <= maxline) {
    int c = s_lines(b_slot);
    int k = b_line - b_start;
    // As in bufgetln: an entry past the block's lines is no line to delete.
    if (k < 0 || k >= c) cant_happen("buf_d");
    if (k + n < c) {
      del_mid(n);
      b_cflag = 1;
      check_block("delete 3");
    } else if (n == c - k || s_nextlink(b_slot) == -1) {
      // The range ends with this block.
      if (k == 0) {
        del_bl(static_cast<int32_t>(c));
        b_cflag = 1;
        check_block("delete 1");
      } else {
        del_tail(static_cast<int32_t>(k), static_cast<int32_t>(c - k));
        b_cflag = 1;
        check_block("delete 2");
      }
    } else {
      del_span(n);
      check_block(k == 0 ? "delete 1" : "delete 2");
    }
  }
  wd_exits("buf_d");
}

void bufdel() {
  TICKB("bufdel");
  buf_d(1);
  combine();
  wd_exits("bufdel");
}

void bufdeln(int32_t n) {
  if (TRACEPB("bufdeln")) {
    wd_args(n);
  }
  buf_d(n);
  combine();
  wd_exits("bufdeln");
}

void del_bl(int32_t c) {
  if (TRACEPB("del_bl")) {
    wd_args(c);
  }
  slot* s = b_slot;
  int16_t back = s_backlink(s);
  int16_t next = s_nextlink(s);
  int16_t d = s->diskp;
  if (d == 0) {
    if (TRACEP("del_bl")) wd_puts("***** zero FIRST block 0\n");
    slot* n = next != -1 ? swap_in(next) : nullptr;
    set_lines(s->image, 0);
    dirty(s);
    if (n != nullptr) b_slot = n;
    b_line = 1;
    b_start = 1;
  } else if (next != -1) {
    if (TRACEP("del_bl")) {
      wd_print("***** free next block ", next, "\n");
    }
    // Both neighbours first: a failed swap then leaves the chain whole.
    slot* n = swap_in(next);
    slot* p = swap_in(back);
    b_slot = n;
    b_start = b_line;
    set_back(n->image, back);
    dirty(n);
    set_next(p->image, next);
    dirty(p);
    free_block(s);
  } else if (back != -1) {
    if (TRACEP("del_bl")) {
      wd_print("***** free previous block ", back, "\n");
    }
    slot* p = swap_in(back);
    b_slot = p;
    b_start = b_start - s_lines(p);
    b_line = b_start + s_lines(p);
    set_next(p->image, -1);
    dirty(p);
    tail = back;
    free_block(s);
  } else {
    cant_happen("del_bl");
  }
  maxline = maxline - c;
  wd_exits("del_bl");
}

void del_tail(int32_t k, int32_t m) {
  if (TRACEPB("del_tail")) {
    wd_args(k, m);
  }
  int16_t next = s_nextlink(b_slot);
  slot* n = nullptr;
  if (next != -1) {
    if (TRACEP("del_tail")) {
      wd_print("***** current block becomes ", next, "\n");
    }
    n = swap_in(next);
  }
  set_lines(b_slot->image, k);
  dirty(b_slot);
  if (n != nullptr) {
    b_slot = n;
    b_start = b_line;
  }
  maxline = maxline - m;
  wd_exits("del_tail");
}

void del_mid(int32_t n) {
  if (TRACEPB("del_mid")) {
    wd_args(n);
  }
  uint8_t* b = b_slot->image;
  int k = b_line - b_start;
  int c = blk_lines(b);
  int p = blk_offset(b, k);
  int q = blk_total(b, k + n - 1);
  int end = blk_total(b, c - 1);
  if (TRACEP("del_mid")) wd_puts("***** compressing block with sysmove\n");
  if (end > q) sysmove(blk_text(b) + q, blk_text(b) + p, end - q);
  for (int i = k; i < c - n; i++) set_total(b, i, blk_total(b, i + n) - (q - p));
  set_lines(b, c - n);
  dirty(b_slot);
  maxline = maxline - n;
  if (TRACE("v")) buftrace();
  wd_exits("del_mid");
}

void empty_blocks(int16_t from, int16_t stop) {
  for (int16_t d = from; d != -1 && d != stop;) {
    slot* s = swap_in(d);
    do_lru(b_slot);
    d = s_nextlink(s);
    if (s_lines(s) != 0) {
      set_lines(s->image, 0);
      dirty(s);
    }
  }
}

}  // namespace quen
