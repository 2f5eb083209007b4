// The buffer's self-checks and its dumps: the internal-error stop, the check
// of the current block after each change, and the dumps of the globals, the
// slot table and a block's lines, to the trace output and (the "dump"
// command) to standard output as well.
//
// The dumps run on the way to a fatal stop, over blocks that may be
// corrupt, so they never read outside a block image.
#include <cstdio>

#include "buffer/block.h"
#include "buffer/buffer.h"
#include "system/system.h"
#include "tracing/trace.h"

namespace quen {

namespace {

// The most line-table entries a block image can hold: entry i lies at byte
// 1022 - 2*i, which must stay inside the text area.
constexpr int MAX_ENTRIES = TEXT_AREA / 2;

void out(const char* s) { sysputs(s); }

template <typename... Args>
void outf(const char* format, Args... args) {
  char buf[160];
  std::snprintf(buf, sizeof buf, format, args...);
  out(buf);
}

void tnum(int v) { wd_pint(v); }

// avail, or -1 when the line count cannot be right (the table would not
// fit), so that no entry outside the image is read.
int safe_avail(const slot* s) {
  int n = s_lines(s);
  if (n < 0 || n > MAX_ENTRIES) return -1;
  return s_avail(s);
}

// "address A, back B, diskp D, next N": the part of a slot's line that the
// globals dump and the slot table share.
void trace_links(const slot* s) {
  wd_print("address ", wd_addr(s), ", back ");
  tnum(s_backlink(s));
  wd_puts(", diskp ");
  tnum(s->diskp);
  wd_puts(", next ");
  tnum(s_nextlink(s));
}

void trace_header(const slot* s, bool screen) {
  int av = safe_avail(s);
  if (screen)
    outf("address %p, back %d, diskp %d, next %d, avail %d     \n", static_cast<const void*>(s),
         s_backlink(s), s->diskp, s_nextlink(s), av);
  trace_links(s);
  wd_puts(", avail ");
  tnum(av);
  wd_puts("\n");
  if (screen) outf("lines %d, lru %d, status %d     \n\n", s_lines(s), s->lru, s->status);
  wd_puts("lines ");
  tnum(s_lines(s));
  wd_puts(", lru ");
  tnum(s->lru);
  wd_puts(", status ");
  tnum(s->status);
  wd_puts("\n\n");
}

void globals(bool screen) {
  wd_puts("\n\nDump of globals\n\n");
  if (screen) outf("start %d, line %d, maxline %d     \n", b_start, b_line, maxline);
  wd_puts("start ");
  tnum(b_start);
  wd_puts(", line ");
  tnum(b_line);
  wd_puts(", maxline ");
  tnum(maxline);
  wd_puts("\n");
  if (screen) outf("head %d, tail %d, free %d, max_diskp %d     \n", head, tail, free, max_diskp);
  wd_puts("head ");
  tnum(head);
  wd_puts(", tail ");
  tnum(tail);
  wd_puts(", free ");
  tnum(free);
  wd_puts(", max_diskp ");
  tnum(max_diskp);
  wd_puts("\n");
  if (b_slot == nullptr) {
    // A failed check 1 may get here without a current block.
    if (screen) out("no current block     \n\n");
    wd_puts("no current block\n\n");
    return;
  }
  trace_header(b_slot, screen);
}

void slot_table(bool screen) {
  wd_puts("\n\nfull dump of slots\n\n");
  for (int i = 0; i < nslots; i++) {
    const slot* s = slots[i];
    if (s == nullptr) continue;
    int av = safe_avail(s);
    if (screen) {
      outf("slot %2d, ", i);
      outf("address %p, back %3d, diskp %3d, next %3d     \n", static_cast<const void*>(s),
           s_backlink(s), s->diskp, s_nextlink(s));
      outf("lines %3d, lru %3d, status %3d, avail %3d     \n", s_lines(s), s->lru, s->status, av);
    }
    wd_puts("slot ");
    tnum(i);
    wd_puts(", ");
    trace_links(s);
    wd_print("\nlines ");
    tnum(s_lines(s));
    wd_puts(", lru ");
    tnum(s->lru);
    wd_puts(", status ");
    tnum(s->status);
    wd_puts(", avail ");
    tnum(av);
    wd_puts("\n");
  }
}

void block_lines(const slot* s, bool screen) {
  if (screen) {
    wd_puts("\n\ndump of block in slot ");
  } else {
    wd_puts("\n\ndump of disk block ");
  }
  tnum(s->diskp);
  wd_puts("\n\n");
  int n = s_lines(s);
  if (n > MAX_ENTRIES) n = MAX_ENTRIES;
  const uint8_t* text = blk_text(s->image);
  for (int i = 0; i < n; i++) {
    int off = blk_offset(s->image, i);
    int total = s_total(s, i);
    int len = total - off;
    if (screen) outf("line %3d, offset %3d, length %3d, total %3d:  ", i + 1, off, len, total);
    wd_puts("line ");
    tnum(i + 1);
    wd_puts(", offset ");
    tnum(off);
    wd_puts(", length ");
    tnum(len);
    wd_puts(", total ");
    tnum(total);
    wd_puts(": ");
    if (len < 0) return;
    if (screen && len >= 30) {
      out("     \n");
      wd_puts("\n");
    }
    int shown = len < 80 ? len : 80;
    for (int j = 0; j < shown; j++) {
      int at = off + j;
      if (at < 0 || at >= TEXT_AREA) break;  // a corrupt total: stay inside the image
      int c = text[at] & 0x7f;
      if (c == 9) {
        if (screen) out(" ");
        wd_puts(" ");
      } else if (c < 32) {
        if (screen) outf("^%c", c + 64);
        wd_putc('^');
        wd_putc(c + 64);
      } else {
        if (screen) outf("%c", c);
        wd_putc(c);
      }
    }
    if (screen) out("     \n");
    wd_puts("\n");
  }
}

}  // namespace

BufferDisplay buf_display{};

int16_t hold_fill(int16_t on) {
  return buf_display.hold_fill != nullptr ? buf_display.hold_fill(on) : 1;
}

void cant_happen(const char* tag) {
  // The buffer is broken: its key waits must not draw window rows from it.
  (void)hold_fill(0);
  if (buf_display.message != nullptr) buf_display.message(tag, ":can't happen");
  wd_print(tag, ":cant_happen\n");
  (void)syscin();
  (void)syscin();
  buftrace();
  if (wd_isopen()) wd_close();
  sysexit(1);
}

void check_block(const char* tag) {
  if (b_slot == nullptr || b_line < 0 || b_line > maxline + 1) {
    (void)hold_fill(0);
    error("In check block 1.");
    wd_puts("In check block 1\n");
    cant_happen(tag);
  }
  int lines = s_lines(b_slot);
  int av = safe_avail(b_slot);
  if (lines < 0 || lines >= TEXT_AREA || av < 0) {
    (void)hold_fill(0);
    error("In Check block 2.");
    wd_puts("In check block 2\n");
    cant_happen(tag);
  }
  // Every total at once, then the verdict: a loop without a way out runs
  // on whole words. A total below 0 is above the limit as unsigned.
  const auto limit = static_cast<uint16_t>(TEXT_AREA - av);
  bool bad = false;
  for (int i = 0; i < lines; i++) bad |= static_cast<uint16_t>(s_total(b_slot, i)) > limit;
  if (bad) {
    (void)hold_fill(0);
    error("In check block 3.");
    wd_puts("In check block 3\n");
    cant_happen(tag);
  }
}

void buftrace() {
  wd_puts("\n\nbuftrace...\n");
  trace_globals();
  trace_slots();
  for (int i = 0; i < nslots; i++)
    if (slots[i] != nullptr) trace_block(slots[i]);
}

void trace_globals() { globals(false); }
void dump_globals() { globals(true); }
void trace_slots() { slot_table(false); }
void dump_slots() { slot_table(true); }
void trace_block(slot* s) { block_lines(s, false); }
void dump_block(slot* s) { block_lines(s, true); }

void lru_list() {
  for (int i = 0; i < nslots; i++) {
    const slot* s = slots[i];
    if (s == nullptr) continue;
    tnum(s->diskp);
    wd_puts("(");
    tnum(s->lru);
    wd_puts(i % 10 == 9 ? ")\n" : "), ");
  }
}

namespace {

void show(void (*step)()) {
  if (step != nullptr) step();
}

}  // namespace

void buf_dump() {
  show(buf_display.dump_start);
  dump_globals();
  dump_slots();
  if (b_slot != nullptr) dump_block(b_slot);
  show(buf_display.dump_shown);
  (void)syscin();
  show(buf_display.dump_done);
}

}  // namespace quen
