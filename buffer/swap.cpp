// The slot cache and the work file: blocks come into slots on demand, the
// least recently used slot makes room, dirty blocks go back to their fixed
// record (block d at byte d * 1024), and every disk failure becomes a
// message and a return to the main loop.
#include <cstdint>

#include "buffer/block.h"
#include "buffer/buffer.h"
#include "editor/editor.h"
#include "system/system.h"
#include "trace/trace.h"

namespace quen {

int16_t data_fd = -1;
int16_t max_written = 0;
int16_t writing = 0;
int16_t loading = 0;
int16_t resuming = 0;

namespace {

// The slots by rank, most recently used first: by_rank[s->lru] == s for every
// slot. Lets do_lru move only the slots ranked before the one used, and
// swap_out find the least recently used one without a search.
slot* by_rank[MAX_SLOTS];

}  // namespace

slot* swap_in(int16_t d) {
  (void)STATB("swap_in");
  if (d < 0 || d > max_diskp) cant_happen("swap_in 1");
  // A walk goes back and forth between a few blocks, so the slots found
  // last are looked at before all of them. At most one slot holds d, so the
  // order of the look changes nothing but its length.
  constexpr int NHINT = 4;
  static int hint[NHINT] = {0, 0, 0, 0};
  int at = -1, k = 0;
  for (; k < NHINT; k++) {
    const int h = hint[k];
    if (h < nslots && slots[h]->status != S_FREE && slots[h]->diskp == d) {
      at = h;
      break;
    }
  }
  for (int i = 0; at < 0 && i < nslots; i++)
    if (slots[i]->status != S_FREE && slots[i]->diskp == d) at = i;
  if (at >= 0) {
    if (k == NHINT) k = NHINT - 1;
    for (; k > 0; k--) hint[k] = hint[k - 1];
    hint[0] = at;
    slot* s = slots[at];
    do_lru(s);
    wd_rquiet("swap_in");
    return s;
  }
  slot* s = swap_new(d);
  // Until the read has succeeded the slot holds no block: left claiming d,
  // it would hand out whatever the image held before.
  if (sysseek(data_fd, d) != 0) {
    s->status = S_FREE;
    s->diskp = -1;
    disk_not_ready();
  }
  // A short record is as bad as a failed read: the block is not there.
  if (sysread(data_fd, s->image) != BLOCK_SIZE) {
    s->status = S_FREE;
    s->diskp = -1;
    disk_not_ready();
  }
  // A damaged record is as bad as a failed read.
  if (!record_sound(s->image, d, max_diskp)) {
    s->status = S_FREE;
    s->diskp = -1;
    if (resuming != 0) disk_error("Previous work file garbled.");
    disk_not_ready();
  }
  if (TRACEP("swap_in")) {
    wd_plpar();
    wd_pint(d);
    wd_puts(") ");
    lru_list();
    wd_puts("returns ");
    wd_pptr(s);
    wd_putc('\n');
  }
  wd_rquiet("swap_in");
  return s;
}

slot* swap_new(int16_t d) {
  slot* s = nullptr;
  for (int i = 0; i < nslots; i++)
    if (slots[i]->status == S_FREE) {
      s = slots[i];
      break;
    }
  if (s == nullptr) s = swap_out();
  s->status = S_CLEAN;
  s->diskp = d;
  do_lru(s);
  if (TRACEP("swap_new")) {
    wd_plpar();
    wd_pint(d);
    wd_puts(") returns ");
    wd_pptr(s);
    wd_putc('\n');
  }
  return s;
}

slot* swap_out() {
  // The work file comes into being when the first block has to leave memory.
  if (data_fd == -1) data_open();
  slot* v = nslots > 0 ? by_rank[nslots - 1] : nullptr;
  if (v == nullptr || v->lru != nslots - 1) cant_happen("swap_out");
  if (v == b_slot && writing == 0) cant_happen("swap_out1");
  if (v->status != S_DIRTY && v->diskp == -1) cant_happen("swap_out");
  if (TRACEP("swap_out")) {
    wd_puts("***** swapping out block ");
    wd_pint(v->diskp);
    wd_puts(", returns ");
    wd_pptr(v);
    wd_putc('\n');
  }
  if (v->status == S_DIRTY) {
    // Stays dirty and resident if the write fails; the caller reassigns it.
    put_slot(v);
    return v;
  }
  v->status = S_FREE;
  v->diskp = -1;
  return v;
}

void do_lru(slot* s) {
  if (TRACEP("do_lru")) {
    wd_plpar();
    wd_pptr(s);
    wd_puts(") before: ");
    lru_list();
  }
  const int16_t r = s->lru;
  if (r < 0 || r >= nslots || by_rank[r] != s) cant_happen("do_lru");
  // The r slots ranked before s move back one; s comes first.
  for (int16_t i = r; i > 0; i--) {
    slot* t = by_rank[i - 1];
    t->lru = i;
    by_rank[i] = t;
  }
  s->lru = 0;
  by_rank[0] = s;
  if (TRACE("do_lru")) {
    wd_puts("after: ");
    lru_list();
    wd_putc('\n');
  }
}

void lru_reset() {
  for (int i = 0; i < nslots; i++) {
    slots[i]->lru = static_cast<int16_t>(i);
    by_rank[i] = slots[i];
  }
}

void put_slot(slot* s) {
  if (TRACEPB("put_slot")) {
    wd_plpar();
    wd_pptr(s);
    wd_prpar();
  }
  if (s->diskp == -1) cant_happen("put_slot");
  put_block(s->image, s->diskp);
  wd_exits("put_slot");
}

void put_block(const uint8_t* image, int16_t d) {
  if (TRACEPB("put_block")) {
    wd_plpar();
    wd_pptr(image);
    wd_pcomma();
    wd_pint(d);
    wd_prpar();
  }
  // The file never gets a gap before record d: the blocks in between are
  // resident (nothing above max_written has left memory), so write them first.
  if (d > max_written + 1)
    swap_sync(static_cast<int16_t>(max_written + 1), static_cast<int16_t>(d - 1));
  if (d > max_written) max_written = d;
  if (sysseek(data_fd, d) != 0) disk_bad_seek();
  if (syswrite(data_fd, image, BLOCK_SIZE) < BLOCK_SIZE) disk_full();
  wd_exits("put_block");
}

void swap_sync(int16_t from, int16_t to) {
  if (TRACEPB("swap_sync")) {
    wd_plpar();
    wd_pint(from);
    wd_pcomma();
    wd_pint(to);
    wd_prpar();
  }
  for (int b = from; b <= to; b++) {
    slot* s = nullptr;
    for (int i = 0; i < nslots; i++)
      if (slots[i]->status != S_FREE && slots[i]->diskp == b) {
        s = slots[i];
        break;
      }
    if (s == nullptr) cant_happen("swap_sync");
    put_slot(s);
    s->status = S_CLEAN;
  }
  wd_exits("swap_sync");
}

void swap_all() {
  TICKB("swap_all");
  for (int i = 0; i < nslots; i++) {
    slot* s = slots[i];
    if (s->status == S_DIRTY) {
      put_slot(s);
      s->status = S_CLEAN;
    }
  }
  wd_exits("swap_all");
}

int16_t data_open() {
  TICKB("data_open");
  (void)sysunlink(WORK_FILE);
  // User-only, and never through a link planted under the name.
  data_fd = syscreat(WORK_FILE, 1);
  if (data_fd == -1) disk_error("Can not open swap file.");
  return static_cast<int16_t>(wd_rint("data_open", data_fd));
}

void disk_error(const char* message) {
  if (TRACEPB("disk_error")) {
    wd_plpar();
    wd_puts(message);
    wd_prpar();
  }
  // The operation that failed is abandoned half-way: until the recovery
  // point the buffer may not be read, so the message's key wait must not
  // draw pending window rows from it.
  const int16_t fill = lazyfill;
  lazyfill = 0;
  try {
    error(message);
  } catch (...) {
    lazyfill = fill;
    throw;
  }
  lazyfill = fill;
  if (loading == 1) {
    if (text_fd != -1) {
      sysclose(text_fd);
      text_fd = -1;
    }
    bufnew();
  }
  // No exit report: the recovery point cuts the call stack back.
  throw DiskErrorJump{};
}

void disk_full() { disk_error("Disk or directory full?"); }
void disk_not_ready() { disk_error("Drive not ready?"); }
void disk_bad_seek() { disk_error("Bad Seek"); }

}  // namespace quen
