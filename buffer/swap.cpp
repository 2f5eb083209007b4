// The slot cache and the work file: blocks come into slots on demand, the
// least recently used slot makes room, dirty blocks go back to their fixed
// record (block d at byte d * 1024), and every disk failure becomes a
// message and a return to the main loop.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "buffer/block.h"
#include "buffer/buffer.h"
#include "system/system.h"
#include "tracing/trace.h"

namespace quen {

long swap_calls = 0;
long swap_new_calls = 0;
int16_t swap_recent[SWAP_RECENT];

namespace {

// The slots by rank, most recently used first: by_rank[s->lru] == s for every
// slot. Lets do_lru move only the slots ranked before the one used, and
// swap_out find the least recently used one without a search.
slot* by_rank[MAX_SLOTS];

// While set, a write of the work file that fails is noted in put_failed
// instead of going to disk_error: the caller has another way to make room.
bool put_quiet = false;
bool put_failed = false;

// A block image outside the table. While a text file is written, a block
// that is not resident is clean in the work file; when every slot holds a
// change that the disk refuses, the walk reads the block into this one,
// and the changed blocks stay where they are. It is never in the table, so
// no lookup finds it and nothing but the walk uses what it holds.
slot spare{};
// Set while swap_home brings block 0 back after a walk.
bool homing = false;
// Set when the walk met a changed block that the disk refused.
bool refused = false;
// The current block when the walk began.
int16_t walk_block = -1;

// Whether the spare may be handed out: only while the walk of write_file
// reads the chain (the output is open) or swap_home looks for block 0.
bool spare_wanted() { return writing != 0 && (text_fd != -1 || homing); }

// Writes the dirty victim as swap_out always does; true when it went out.
// While a text file is written, a refused write is not an error yet.
bool write_victim(slot* v) {
  if (writing == 0) {
    put_slot(v);
    return true;
  }
  put_quiet = true;
  put_failed = false;
  put_slot(v);
  put_quiet = false;
  const bool done = !put_failed;
  put_failed = false;
  return done;
}

void trace_victim(const slot* v) {
  if (TRACEP("swap_out")) {
    wd_print("***** swapping out block ", v->diskp, ", returns ", wd_addr(v), "\n");
  }
}

// The dirty victim could not be written while a text file is written: it
// stays dirty and resident, and the least recently used clean slot makes
// room instead; with none, the spare. Without either, the write's failure
// is reported as it always was.
slot* other_victim() {
  refused = true;
  slot* c = nullptr;
  for (int i = 0; i < nslots; i++) {
    slot* s = slots[i];
    if (s->status == S_CLEAN && (c == nullptr || s->lru > c->lru)) c = s;
  }
  if (c != nullptr) {
    trace_victim(c);
    c->status = S_FREE;
    c->diskp = -1;
    return c;
  }
  if (spare_wanted()) {
    trace_victim(&spare);
    spare.status = S_FREE;
    spare.diskp = -1;
    return &spare;
  }
  disk_full();
}

// While a command inserts or deletes a run of lines, a record goes out
// together with the records after it, as far as their blocks are resident,
// changed and among the less recently used (they are evicted next): one
// system call for a run of them. Each is saved for a crash first, in the
// order of the file, as its own write would. They stay dirty; when one is
// written later unchanged, the file already holds it and the write needs no
// system call. Only while the passes of sysseek and syswrite would only be
// counted: the seam and the counts see one seek and one write per record,
// as before.
constexpr int AHEAD_BLOCKS = 32;

slot* resident(int b) {
  for (int i = 0; i < nslots; i++)
    if (slots[i]->status != S_FREE && slots[i]->diskp == b) return slots[i];
  return nullptr;
}

constexpr int SEEK_FAILED = -1000;

// Seeks to record d and writes the image there: what the write returned
// for the image (the bytes of it written, or -1), or SEEK_FAILED.
int put_record(const uint8_t* image, int16_t d) {
  const bool quiet =
      wd_quiet(WD_POINT("TRACEP", "sysseek")) != 0 && wd_quiet(WD_POINT("TRACEP", "syswrite")) != 0;
  if (quiet && sys_file_holds(data_fd, d, image) != 0) {
    const int r = sys_count_held_write(data_fd, d, BLOCK_SIZE);
    return r == -1 ? SEEK_FAILED : r;
  }
  int n = 1;
  auto* const run = static_cast<uint8_t*>(sys_run_buffer());
  if (quiet && bulk_insert != 0 && writing == 0 && loading == 0 && !put_quiet) {
    for (; n < AHEAD_BLOCKS && d + n <= max_diskp; n++) {
      slot* s = resident(d + n);
      if (s == nullptr || s == b_slot || s->status != S_DIRTY || s->lru < nslots / 2) break;
      if (n == 1) std::memcpy(run, image, BLOCK_SIZE);
      std::memcpy(run + static_cast<ptrdiff_t>(n) * BLOCK_SIZE, s->image, BLOCK_SIZE);
    }
    for (int i = 1; i < n; i++) rcv_protect(static_cast<int16_t>(d + i));
  }
  if (sysseek(data_fd, d) != 0) return SEEK_FAILED;
  if (n == 1) return syswrite(data_fd, image, BLOCK_SIZE);
  const int w = syswrite(data_fd, run, n * BLOCK_SIZE);
  if (w == n * BLOCK_SIZE) sys_keep_written_run(data_fd, d, run, w);
  return w < BLOCK_SIZE ? w : BLOCK_SIZE;
}

}  // namespace

slot* swap_in(int16_t d) {
  (void)STATB("swap_in");
  swap_recent[++swap_calls % SWAP_RECENT] = d;
  if (d < 0 || d > max_diskp) cant_happen("swap_in 1");
  // The walk of write_file starts at block 0, with the position intact.
  if (writing != 0 && text_fd != -1 && d == head) {
    refused = false;
    walk_block = b_slot != nullptr ? b_slot->diskp : -1;
  }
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
    wd_print("(", d, ") ");
    lru_list();
    wd_print("returns ", wd_addr(s), "\n");
  }
  wd_rquiet("swap_in");
  return s;
}

slot* swap_new(int16_t d) {
  swap_recent[++swap_calls % SWAP_RECENT] = d;
  swap_new_calls++;
  slot* s = nullptr;
  for (int i = 0; i < nslots; i++)
    if (slots[i]->status == S_FREE) {
      s = slots[i];
      break;
    }
  if (s == nullptr) s = swap_out();
  s->status = S_CLEAN;
  s->diskp = d;
  // The spare has no rank: it is used once and given up at the next miss.
  if (s != &spare) do_lru(s);
  if (TRACEP("swap_new")) {
    wd_print("(", d, ") returns ", wd_addr(s), "\n");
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
  trace_victim(v);
  if (v->status == S_DIRTY) {
    // Stays dirty and resident if the write fails; the caller reassigns it.
    if (write_victim(v)) return v;
    return other_victim();
  }
  v->status = S_FREE;
  v->diskp = -1;
  return v;
}

void swap_home() {
  // The disk refuses changes: going to line 1 and back would need room
  // that is not there. While the current block is resident (if given up,
  // it came back from its record), the position still holds.
  const bool keep = refused && walk_block != -1;
  refused = false;
  if (keep)
    for (int i = 0; i < nslots; i++)
      if (slots[i]->status != S_FREE && slots[i]->diskp == walk_block) {
        b_slot = slots[i];
        // The walk left it the least recently used: the current block
        // must not be the next one evicted.
        do_lru(b_slot);
        return;
      }
  homing = true;
  slot* s = nullptr;
  try {
    s = swap_in(head);
  } catch (...) {
    homing = false;
    throw;
  }
  homing = false;
  if (s == &spare) {
    // Every slot still holds the change it held before the walk, b_slot's
    // among them: the position from before the walk is still right.
    spare.status = S_FREE;
    spare.diskp = -1;
    if (b_slot == nullptr || b_slot->status != S_DIRTY) cant_happen("swap_home");
    do_lru(b_slot);
    return;
  }
  b_slot = s;
  b_start = 1;
  b_line = 1;
}

void do_lru(slot* s) {
  if (TRACEP("do_lru")) {
    wd_print("(", wd_addr(s), ") before: ");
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
    wd_args(wd_addr(s));
  }
  if (s->diskp == -1) cant_happen("put_slot");
  put_block(s->image, s->diskp);
  wd_exits("put_slot");
}

void put_block(const uint8_t* image, int16_t d) {
  if (TRACEPB("put_block")) {
    wd_args(wd_addr(image), d);
  }
  // The file never gets a gap before record d: the blocks in between are
  // resident (nothing above max_written has left memory), so write them first.
  if (d > max_written + 1)
    swap_sync(static_cast<int16_t>(max_written + 1), static_cast<int16_t>(d - 1));
  if (!put_failed) {
    if (d > max_written) max_written = d;
    // The record may belong to the moment kept for a crash: saved first.
    rcv_protect(d);
    const int done = put_record(image, d);
    if (done == SEEK_FAILED) {
      if (!put_quiet) disk_bad_seek();
      put_failed = true;
    } else if (done < BLOCK_SIZE) {
      if (!put_quiet) disk_full();
      put_failed = true;
    }
  }
  wd_exits("put_block");
}

void swap_sync(int16_t from, int16_t to) {
  if (TRACEPB("swap_sync")) {
    wd_args(from, to);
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
    // A refused write (see put_quiet) ends the run with this block dirty.
    if (put_failed) break;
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
    wd_args(message);
  }
  // The operation that failed is abandoned half-way: until the recovery
  // point the buffer may not be read, so the message's key wait must not
  // draw pending window rows from it.
  const int16_t fill = hold_fill(0);
  try {
    error(message);
  } catch (...) {
    (void)hold_fill(fill);
    throw;
  }
  (void)hold_fill(fill);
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
