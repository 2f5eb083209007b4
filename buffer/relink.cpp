// Moving lines by their blocks: the blocks that hold the lines are cut out
// of the chain and linked in again at the target, without a copy. A move
// then takes only the few blocks its cuts need, however many lines it
// moves, and reads only the blocks on the way to its three places.
//
// As everywhere in the buffer, the cuts (splits, which change no text) come
// first, then every slot whose links change is brought in, and only then
// is anything relinked; the merges at the seams afterwards are whole or not
// at all. A disk error at any point leaves each line once, in order.
#include "buffer/block.h"
#include "buffer/buffer.h"
#include "system/system.h"
#include "tracing/trace.h"

namespace quen {

namespace {

// Line `line` (2 .. maxline) made the first line of a block: the block's
// number. The split, when one is needed, changes no text.
int16_t begin_block(int32_t line) {
  bufgo(line);
  if (b_line != b_start) {
    slot* s = split_block();
    b_slot = s;
    b_start = b_line;
  }
  return b_slot->diskp;
}

// The seam between blocks b1 and b2 merged when their lines fit in one;
// whether b2 went (it is then the head of the free list).
bool merge_seam(int16_t b1, int16_t b2) {
  if (b1 == -1 || b2 == -1) return false;
  combine1(b1, b2);
  return free == b2;
}

}  // namespace

void bufmove(int32_t from, int32_t n, int32_t to) {
  if (TRACEPB("bufmove")) {
    wd_args(from, n, to);
  }
  // Lines that stay where they are: nothing to do.
  if (n <= 0 || from < 1 || from + n - 1 > maxline || to < 0 || to > maxline ||
      (to >= from - 1 && to <= from + n - 1)) {
    wd_exits("bufmove");
    return;
  }
  // Block 0 stays the first block: lines 1 .. n after line `to` are the
  // lines after them put before line 1.
  if (from == 1) {
    const int32_t rest = to - n;
    from = n + 1;
    n = rest;
    to = 0;
  }
  const int32_t end = from + n;  // the first line after the range
  const bool up = to < from;

  // The cuts, in the order of their lines so that the walks are short.
  int16_t r1 = -1, after = -1, at = -1;  // the blocks that begin at from, end, to + 1
  if (up && to > 0) at = begin_block(to + 1);
  r1 = begin_block(from);
  if (end <= maxline) after = begin_block(end);
  if (!up && to < maxline) at = begin_block(to + 1);
  if (to == 0) {
    // The lines go before line 1: block 0 gives its lines to a block of
    // their own and takes the range behind it, empty until the seam's merge.
    slot* z = swap_in(head);
    if (s_lines(z) > 0) {
      b_slot = z;
      b_line = 1;
      b_start = 1;
      slot* s = split_block();
      b_slot = s;
    }
    at = s_nextlink(swap_in(head));
  }

  // Every block whose links change, before anything changes: at most six,
  // so that none of them leaves its slot while the others come in.
  slot* first = swap_in(r1);
  const int16_t before = s_backlink(first);  // the block before the range
  const int16_t last = after != -1 ? s_backlink(swap_in(after)) : tail;
  const int16_t target = at != -1 ? s_backlink(swap_in(at)) : tail;  // the range goes after it
  if (before == -1 || target == -1 || last == -1) cant_happen("bufmove");
  slot* sb = swap_in(before);
  slot* sl = swap_in(last);
  slot* sa = after != -1 ? swap_in(after) : nullptr;
  slot* st = swap_in(target);
  slot* sn = at != -1 ? swap_in(at) : nullptr;
  first = swap_in(r1);
  const struct {
    slot* s;
    int16_t d;
  } held[] = {{first, r1}, {sb, before}, {sl, last}, {sa, after}, {st, target}, {sn, at}};
  for (const auto& h : held)
    if (h.s != nullptr && (h.s->status == S_FREE || h.s->diskp != h.d)) cant_happen("bufmove");

  // Out of its place: the blocks on either side meet.
  set_next(sb->image, after);
  dirty(sb);
  if (sa != nullptr) {
    set_back(sa->image, before);
    dirty(sa);
  } else {
    tail = before;
  }
  // In at the target.
  set_next(st->image, r1);
  dirty(st);
  set_back(first->image, target);
  dirty(first);
  set_next(sl->image, at);
  dirty(sl);
  if (sn != nullptr) {
    set_back(sn->image, last);
    dirty(sn);
  } else {
    tail = last;
  }
  b_cflag = 1;
  // The position: the range's first line, in a block that is resident.
  b_slot = first;
  b_line = b_start = up ? to + 1 : to - n + 1;
  do_lru(first);

  // The seams merged where their lines fit in one block; a block a merge
  // gave up is the one before it from then on.
  int16_t t = target, l = last;
  if (merge_seam(before, after) && t == after) t = before;
  if (merge_seam(t, r1) && l == r1) l = t;
  (void)merge_seam(l, at);
  check_block("bufmove");
  wd_exits("bufmove");
}

}  // namespace quen
