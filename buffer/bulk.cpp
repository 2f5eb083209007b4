// Lines in bulk: the next line of a walk that puts lines in one after
// another (bufins_next: bufins, then bufdn), reads them in turn
// (bufgetln_next: bufgetln, then bufdn) or replaces them in turn
// (bufrepl_walk: bufrepl). Most such lines only touch the
// current block; once one line of a shape has been through the calls, the
// next ones of that shape are stored or copied here directly, and the trace
// passes the calls would have made are counted for them (wd_record,
// wd_repeat). Nothing else in the buffer knows of it: the text, the work
// file, the slots, the fault seam's counts and every trace point's counts
// are those of the calls.
#include "buffer/block.h"
#include "buffer/buffer.h"
#include "system/system.h"
#include "tracing/trace.h"

namespace quen {

int16_t fast_lines = 1;

namespace {

// The passes of a line step that stays in its block, by the step's shape:
// the same calls make the same passes. Recorded once a run (per setting of
// the all-off switch, which decides whether passes count at all).
struct ShapePasses {
  wd_passes passes[32];
  int alloff[32];

  // Whether a step of this shape has its passes, or may record them now.
  bool known(int shape) const { return passes[shape].n >= 0 && alloff[shape] == wd_alloff; }
  // Whether the step about to be made the long way is to be recorded.
  bool record(int shape) const {
    if (fast_lines == 0 || known(shape) || wd_all_quiet() == 0) return false;
    wd_record();
    return true;
  }
  // The step just made by the long way stayed in its block: its passes,
  // taken now when they were recorded for it, stand for the next steps of
  // its shape.
  const wd_passes* taken(int shape, bool recorded) {
    if (recorded) {
      wd_recorded(&passes[shape]);
      alloff[shape] = wd_alloff;
    }
    return known(shape) ? &passes[shape] : nullptr;
  }
};

// A step made the long way that the next lines may repeat: valid while the
// position is in its block and no slot was swapped and no block changed
// since (swap_calls and buf_gen as they were left).
struct Steady {
  const wd_passes* passes = nullptr;
  slot* cur = nullptr;
  uint32_t gen = 0;
  long swaps = 0;

  bool holds() const {
    return fast_lines != 0 && cur == b_slot && gen == buf_gen && swaps == swap_calls;
  }
  void take(const wd_passes* p) {
    passes = p;
    cur = b_slot;
    gen = buf_gen;
    swaps = swap_calls;
  }
  // The step once more, its calls not made: their passes counted.
  void repeat() {
    wd_repeat(passes);
    gen = buf_gen;
  }
};

// --- putting lines in ---

// The block numbers and slots of the current block's neighbours.
struct Around {
  int16_t back, next;
  slot* back_s;
  slot* next_s;
};

slot* holding(int16_t d) {
  if (d == -1) return nullptr;
  for (int i = 0; i < nslots; i++)
    if (slots[i]->status != S_FREE && slots[i]->diskp == d) return slots[i];
  return nullptr;
}

// Whether the last slots swapped in were those combine swaps in for the
// current block, in its order (its merge checks with each neighbour there
// is), all still resident: a step whose combine merges nothing then leaves
// the recency order as it finds it. Their blocks and slots into around.
bool combined_last(Around* around) {
  const slot* const s = b_slot;
  const int16_t back = s_backlink(s), next = s_nextlink(s), cur = s->diskp;
  int16_t order[4];
  int n = 0;
  if (back != -1) {
    order[n++] = back;
    order[n++] = cur;
  }
  if (next != -1) {
    order[n++] = cur;
    order[n++] = next;
  }
  if (!swapped_last(order, n) || wd_all_quiet() == 0) return false;
  *around = Around{back, next, holding(back), holding(next)};
  return (back == -1 || around->back_s != nullptr) && (next == -1 || around->next_s != nullptr);
}

// Whether a block whose text leaves av bytes free stays apart from the
// neighbours around names: combine would merge it with neither.
bool stays_apart(const Around& around, int av) {
  if (around.back_s != nullptr && av + s_avail(around.back_s) >= TEXT_AREA) return false;
  if (around.next_s != nullptr && av + s_avail(around.next_s) >= TEXT_AREA) return false;
  return true;
}

// What decides which calls a line step makes, besides a split or a merge:
// which neighbours the block has, and where in it the line goes.
int line_shape(const slot* s, int k, int c, bool at_end) {
  return (s_backlink(s) != -1 ? 1 : 0) | (s_nextlink(s) != -1 ? 2 : 0) | (k < c ? 4 : 0) |
         (c == 0 ? 8 : 0) | (at_end ? 16 : 0);
}

ShapePasses ins_passes;

// The line last put in the long way, when it changed nothing but its block
// and the position.
struct InsSteady : Steady {
  Around around;
  int shape;
};
InsSteady ins_steady;

// Whether a line of n bytes would go into the current block the way the
// line ins_steady took: no split, no merge with either neighbour, every
// slot it swaps in already resident, the position staying in the block.
bool ins_repeats(int n) {
  const InsSteady& st = ins_steady;
  if (!st.holds()) return false;
  if (n < 0 || n > TEXT_AREA || maxline >= buf_maxlines) return false;
  const slot* s = b_slot;
  const int c = s_lines(s), k = b_line - b_start;
  if (k < 0 || k > c || (k == c && b_line != maxline + 1)) return false;
  if (line_shape(s, k, c, b_line > maxline) != st.shape) return false;
  if (s_backlink(s) != st.around.back || s_nextlink(s) != st.around.next) return false;
  const int av = s_avail(s);
  if (av < n + 2) return false;
  return stays_apart(st.around, av - n - 2);
}

// After a line put in the long way: whether the next line can repeat the
// steady step of its shape (known, and combine's swaps the last ones).
void settle_steady() {
  InsSteady& st = ins_steady;
  st.cur = nullptr;
  const int shape = line_shape(b_slot, b_line - b_start, s_lines(b_slot), b_line > maxline);
  if (!ins_passes.known(shape) || !combined_last(&st.around)) return;
  st.take(&ins_passes.passes[shape]);
  st.shape = shape;
}

// --- replacing lines ---

// The passes of a replace that stays in its block depend only on which
// neighbours the block has (combine's checks with each).
int repl_shape(const slot* s) {
  return (s_backlink(s) != -1 ? 1 : 0) | (s_nextlink(s) != -1 ? 2 : 0);
}

ShapePasses repl_passes;

// The line last replaced the long way, when its replace changed nothing
// but its block.
struct ReplSteady : Steady {
  Around around;
  int shape;
};
ReplSteady repl_steady;

// bufrepl's change of the current line inside its block, when the line
// fits the block and the block merges with neither neighbour after it, as
// the steady replace's; false (nothing done) otherwise.
bool repl_repeat(const char* text, int16_t n) {
  const ReplSteady& st = repl_steady;
  if (!st.holds() || n < 0 || n > TEXT_AREA || b_line > maxline) return false;
  slot* const s = b_slot;
  const int c = s_lines(s), k = b_line - b_start;
  if (k < 0 || k >= c || repl_shape(s) != st.shape) return false;
  if (s_backlink(s) != st.around.back || s_nextlink(s) != st.around.next) return false;
  uint8_t* const b = s->image;
  const int p = blk_offset(b, k), q = blk_total(b, k);
  const int delta = n - (q - p);
  const int av = s_avail(s) - delta;
  if (av < 0 || !stays_apart(st.around, av)) return false;
  uint8_t* const t = blk_text(b);
  const int end = blk_total(b, c - 1);
  dirty(s);
  if (delta != 0 && end > q) sysmove(t + q, t + q + delta, end - q);
  if (n > 0) sysmove(text, t + p, n);
  for (int i = k; i < c; i++) set_total(b, i, blk_total(b, i) + delta);
  b_cflag = 1;
  check_block("bufrepl");
  return true;
}

// --- reading lines ---

ShapePasses rd_passes;

// The line last read the long way, when its step stayed in the block.
struct ReadSteady : Steady {
  bool last;  // the line read was the last line of the text
};
ReadSteady rd_steady;

}  // namespace

void bufins_next(const char* text, int16_t n) {
  if (ins_repeats(n)) {
    // What bufins and bufdn do to such a line, without their calls.
    dirty(b_slot);
    store_line(b_slot->image, b_line - b_start, text, n);
    if (n != 0 || b_line < maxline) b_cflag = 1;
    maxline++;
    check_block("bufins");
    b_line++;
    ins_steady.repeat();
    return;
  }
  ins_steady.cur = nullptr;
  slot* const s = b_slot;
  const int32_t line = b_line, start = b_start, count = maxline;
  const int16_t lines = s_lines(s);
  const int16_t back = s_backlink(s), next = s_nextlink(s), fr = free, tl = tail;
  const int shape = line_shape(s, line - start, lines, line > maxline);
  const long swaps = swap_new_calls;
  const bool record = ins_passes.record(shape);
  bufins(text, n);
  bufdn();
  if (fast_lines == 0) return;
  // The passes of a step of this shape are those of a line that stayed in
  // its block, with its neighbours as they were, and swapped nothing in.
  if (record && b_slot == s && b_start == start && b_line == line + 1 && maxline == count + 1 &&
      s_lines(s) == lines + 1 && s_backlink(s) == back && s_nextlink(s) == next && free == fr &&
      tail == tl && swap_new_calls == swaps && wd_all_quiet() != 0)
    (void)ins_passes.taken(shape, true);
  settle_steady();
}

void bufrepl_walk(const char* text, int16_t n) {
  ReplSteady& st = repl_steady;
  if (repl_repeat(text, n)) {
    st.repeat();
    return;
  }
  st.cur = nullptr;
  slot* const s = b_slot;
  const int32_t line = b_line, start = b_start;
  const int16_t lines = s_lines(s);
  const int16_t back = s_backlink(s), next = s_nextlink(s), fr = free, tl = tail;
  const int shape = repl_shape(s);
  const long swaps = swap_new_calls;
  const bool record = b_line <= maxline && repl_passes.record(shape);
  bufrepl(text, n);
  if (fast_lines == 0) return;
  // The passes of a replace of this shape are those of one that kept its
  // block, its lines and neighbours, and swapped nothing in.
  if (record && b_slot == s && b_start == start && b_line == line && s_lines(s) == lines &&
      s_backlink(s) == back && s_nextlink(s) == next && free == fr && tail == tl &&
      swap_new_calls == swaps && wd_all_quiet() != 0)
    (void)repl_passes.taken(shape, true);
  if (b_line > maxline) return;
  const int now = repl_shape(b_slot);
  if (!repl_passes.known(now) || !combined_last(&st.around)) return;
  st.take(&repl_passes.passes[now]);
  st.shape = now;
}

int16_t bufgetln_next(char* buf, int16_t size) {
  ReadSteady& st = rd_steady;
  if (st.holds() && size >= 1 && b_line <= maxline) {
    const int k = b_line - b_start;
    const int c = s_lines(b_slot);
    // The same step: the next line is in this block, or there is none.
    if (k >= 0 && k < c && (b_line == maxline) == st.last && (st.last || k + 1 < c)) {
      const uint8_t* b = b_slot->image;
      const int from = blk_offset(b, k);
      const int len = blk_total(b, k) - from;
      const int m = len < size - 1 ? len : size - 1;
      if (m > 0) sysmove(blk_text(b) + from, buf, m);
      buf[m > 0 ? m : 0] = '\n';
      b_line++;
      st.repeat();
      return static_cast<int16_t>(len);
    }
  }
  st.cur = nullptr;
  slot* const s = b_slot;
  const int32_t line = b_line, start = b_start;
  const long swaps = swap_calls;
  const bool last = b_line == maxline;
  const int shape = last ? 1 : 0;
  const bool record = rd_passes.record(shape);
  const int16_t len = bufgetln(buf, size);
  bufdn();
  if (fast_lines == 0 || b_slot != s || b_start != start || b_line != line + 1 ||
      swap_calls != swaps || line > maxline || size < 1 || wd_all_quiet() == 0)
    return len;
  const wd_passes* p = rd_passes.taken(shape, record);
  if (p == nullptr) return len;
  st.take(p);
  st.last = last;
  return len;
}

}  // namespace quen
